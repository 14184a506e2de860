#pragma once

// The small value objects the grabber hands out: devices, formats, format descriptions, video
// norms and input channels. Texts are returned by value.

#include "vcaplib/guid.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace VcapLib {

struct SIZE {
    int32_t cx = 0;
    int32_t cy = 0;
    bool operator==(const SIZE&) const = default;
};

namespace backend {
struct DeviceInfo;
struct FormatDesc;
} // namespace backend

// An attached device, as the device list gives it. A default item names no device.
class VideoCaptureDeviceItem {
public:
    VideoCaptureDeviceItem() = default;
    explicit VideoCaptureDeviceItem(std::shared_ptr<const backend::DeviceInfo> info) : info_(std::move(info)) {}

    bool isValid() const { return info_ != nullptr; }
    std::wstring getFriendlyName_() const;
    std::wstring getBaseName_() const;
    // False when the device cannot report a serial number (or the item names no device).
    bool getSerialNumber(int64_t& serial) const;

    // The library's id of the device.
    std::string id() const;

private:
    std::shared_ptr<const backend::DeviceInfo> info_;
};

// One video format: subtype, size and the name that setVideoFormat takes back.
class VideoFormatItem {
public:
    VideoFormatItem() = default;
    VideoFormatItem(const GUID& subtype, SIZE size, int bits_per_pixel, std::string name)
        : subtype_(subtype), size_(size), bits_per_pixel_(bits_per_pixel), name_(std::move(name))
    {
    }

    bool isValid() const { return !name_.empty(); }
    SIZE getSize() const { return size_; }
    GUID getSubtype() const { return subtype_; }
    int getBitsPerPixel() const { return bits_per_pixel_; }
    std::wstring toString_() const;
    const std::string& toString() const { return name_; }

private:
    GUID subtype_{};
    SIZE size_{};
    int bits_per_pixel_ = 0;
    std::string name_;
};

// A format description: a subtype with its binning or skipping factors and valid sizes.
class VideoFormatDesc {
public:
    explicit VideoFormatDesc(std::shared_ptr<const backend::FormatDesc> desc) : desc_(std::move(desc)) {}

    GUID getSubtype() const;
    int getBinningFactorHorizontal() const;
    int getBinningFactorVertical() const;
    int getSkippingFactorHorizontal() const;
    int getSkippingFactorVertical() const;
    bool isValidSize(SIZE size) const;
    SIZE getMaxSize() const;
    // A format of this description in the given size (valid or not).
    VideoFormatItem createVideoFormat(SIZE size) const;

private:
    std::shared_ptr<const backend::FormatDesc> desc_;
};

class VideoNormItem {
public:
    VideoNormItem() = default;
    explicit VideoNormItem(std::string name) : name_(std::move(name)) {}
    const char* c_str() const { return name_.c_str(); }

private:
    std::string name_;
};

class AnalogChannelItem {
public:
    AnalogChannelItem() = default;
    explicit AnalogChannelItem(std::string name) : name_(std::move(name)) {}
    std::wstring toString_() const;

private:
    std::string name_;
};

} // namespace VcapLib
