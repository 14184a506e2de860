// The fake cameras: what each one's driver offers, and how it was left.

#include "v4l2_fake.h"

namespace v4l2fake {

namespace {

// The starting value is the default: def is passed a second time as the last member. Flags start
// at 0, so a camera that needs some sets them in a loop after its list is built.
Control ctrl(uint32_t id, uint32_t type, const char* name, int32_t min, int32_t max, int32_t step, int32_t def,
             std::map<uint32_t, std::string> menu = {})
{
    return Control{id, type, name, min, max, step, def, 0, std::move(menu), def};
}

} // namespace

Camera webcam()
{
    Camera c;
    c.card = webcam_card;
    c.usb_serial = "A1B2C3D4";
    // Intervals are seconds per frame, so {1, 30} means 30 fps. YUYV thus runs at 30 or 15 fps in
    // 640x480 but at 10 or 5 fps in 1280x720.
    const std::vector<v4l2_fract> fast = {{1, 30}, {1, 15}};
    const std::vector<v4l2_fract> slow = {{1, 10}, {1, 5}};
    // Order matters here. VIDIOC_S_FMT falls back to the first format for an unknown fourcc and to
    // the format's first size for one not listed, so MJPEG at 800x600 becomes 640x480.
    c.formats = {
        {V4L2_PIX_FMT_YUYV, {{640, 480, fast}, {1280, 720, slow}, {1920, 1080, {{1, 5}}}}, {}, {}},
        {V4L2_PIX_FMT_H264, {{1920, 1080, {{1, 30}}}}, {}, {}},
        {V4L2_PIX_FMT_MJPEG, {{640, 480, fast}, {1280, 720, {{1, 30}}}, {1920, 1080, {{1, 30}}}}, {}, {}},
    };
    c.fourcc = V4L2_PIX_FMT_MJPEG;
    c.width = 1280;
    c.height = 720;
    c.interval = {1, 30};
    // The list need not be in id order, since VIDIOC_QUERYCTRL sorts a copy. A menu may have gaps:
    // "Exposure, Auto" spans 0 to 3 but offers 1 and 3, and asking for entry 0 or 2 fails with
    // EINVAL.
    c.controls = {
        ctrl(V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness", 0, 255, 1, 128),
        ctrl(V4L2_CID_CONTRAST, V4L2_CTRL_TYPE_INTEGER, "Contrast", 0, 255, 1, 128),
        ctrl(V4L2_CID_SATURATION, V4L2_CTRL_TYPE_INTEGER, "Saturation", 0, 255, 1, 128),
        ctrl(V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CTRL_TYPE_BOOLEAN, "White Balance Temperature, Auto", 0, 1, 1, 1),
        ctrl(V4L2_CID_GAIN, V4L2_CTRL_TYPE_INTEGER, "Gain", 0, 255, 1, 0),
        ctrl(V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CTRL_TYPE_MENU, "Power Line Frequency", 0, 2, 1, 2,
             {{0, "Disabled"}, {1, "50 Hz"}, {2, "60 Hz"}}),
        ctrl(V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CTRL_TYPE_INTEGER, "White Balance Temperature", 2000, 6500, 1,
             4000),
        ctrl(V4L2_CID_SHARPNESS, V4L2_CTRL_TYPE_INTEGER, "Sharpness", 0, 255, 1, 128),
        ctrl(V4L2_CID_BACKLIGHT_COMPENSATION, V4L2_CTRL_TYPE_INTEGER, "Backlight Compensation", 0, 1, 1, 0),
        ctrl(V4L2_CID_EXPOSURE_AUTO, V4L2_CTRL_TYPE_MENU, "Exposure, Auto", 0, 3, 1, 3,
             {{1, "Manual Mode"}, {3, "Aperture Priority Mode"}}),
        ctrl(V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, "Exposure (Absolute)", 3, 2047, 1, 250),
        ctrl(V4L2_CID_EXPOSURE_AUTO_PRIORITY, V4L2_CTRL_TYPE_BOOLEAN, "Exposure, Auto Priority", 0, 1, 1, 0),
        ctrl(V4L2_CID_PAN_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, "Pan (Absolute)", -36000, 36000, 3600, 0),
        ctrl(V4L2_CID_TILT_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, "Tilt (Absolute)", -36000, 36000, 3600, 0),
        ctrl(V4L2_CID_FOCUS_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, "Focus (absolute)", 0, 250, 5, 0),
        ctrl(V4L2_CID_FOCUS_AUTO, V4L2_CTRL_TYPE_BOOLEAN, "Focus, Auto", 0, 1, 1, 1),
        ctrl(V4L2_CID_ZOOM_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, "Zoom, Absolute", 100, 500, 1, 100),
    };
    // As the camera comes up: white balance and focus automatic, exposure in aperture priority.
    for (auto& k : c.controls)
        if (k.id == V4L2_CID_WHITE_BALANCE_TEMPERATURE || k.id == V4L2_CID_FOCUS_ABSOLUTE ||
            k.id == V4L2_CID_EXPOSURE_ABSOLUTE)
            k.flags |= V4L2_CTRL_FLAG_INACTIVE;
    return c;
}

Camera webcam_meta()
{
    // Copying the webcam keeps its port path and USB serial, so both nodes report the same device
    // and differ by node name and index.
    Camera c = webcam();
    c.devnode = "/dev/video1";
    c.index = 1;
    // Neither the udev capabilities nor device_caps claim video capture, and with no formats
    // VIDIOC_ENUM_FMT fails at index 0.
    c.udev_capabilities = ":";
    c.device_caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    c.formats = {};
    c.controls = {};
    return c;
}

Camera mono_camera()
{
    Camera c;
    c.devnode = "/dev/video2";
    c.card = mono_card;
    c.port_path = "pci-0000:00:14.0-usb-0:2:1.0";
    // The steps give widths 256, 272 and so on up to 2448, and heights 4, 8 and so on up to 2048.
    v4l2_frmsize_stepwise range{};
    range.min_width = 256;
    range.max_width = 2448;
    range.step_width = 16;
    range.min_height = 4;
    range.max_height = 2048;
    range.step_height = 4;
    // These apply to whatever size is asked about, because the interval lookup does not compare
    // sizes for a format with a range.
    const std::vector<v4l2_fract> rates = {{1, 60}, {1, 30}, {1, 15}};
    c.formats = {
        {V4L2_PIX_FMT_GREY, {}, range, rates},
        {V4L2_PIX_FMT_Y16, {}, range, rates},
        {V4L2_PIX_FMT_Y10, {}, range, rates},
    };
    c.fourcc = V4L2_PIX_FMT_GREY;
    c.width = 2448;
    c.height = 2048;
    c.interval = {1, 15};
    c.controls = {
        ctrl(V4L2_CID_GAIN, V4L2_CTRL_TYPE_INTEGER, "Gain", 0, 480, 1, 0),
        ctrl(V4L2_CID_AUTOGAIN, V4L2_CTRL_TYPE_BOOLEAN, "Gain, Auto", 0, 1, 1, 0),
        ctrl(V4L2_CID_EXPOSURE_AUTO, V4L2_CTRL_TYPE_MENU, "Exposure, Auto", 0, 3, 1, 1,
             {{0, "Auto Mode"}, {1, "Manual Mode"}}),
        ctrl(V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, "Exposure (Absolute)", 1, 300000, 1, 333),
        ctrl(V4L2_CID_DO_WHITE_BALANCE, V4L2_CTRL_TYPE_BUTTON, "Do White Balance", 0, 0, 0, 0),
        ctrl(V4L2_CID_CAMERA_CLASS_BASE + 0x900, V4L2_CTRL_TYPE_INTEGER, "Sensor Temperature", -40, 125, 1, 0),
        ctrl(V4L2_CID_CAMERA_CLASS_BASE + 0x901, V4L2_CTRL_TYPE_BOOLEAN, "Strobe", 0, 1, 1, 0),
        ctrl(V4L2_CID_CAMERA_CLASS_BASE + 0x902, V4L2_CTRL_TYPE_INTEGER, "Hidden", 0, 1, 1, 0),
        ctrl(V4L2_CID_CAMERA_CLASS_BASE + 0x903, V4L2_CTRL_TYPE_INTEGER_MENU, "Link Speed", 0, 1, 1, 0,
             {{0, ""}, {1, ""}}),
    };
    // Read-only makes VIDIOC_S_CTRL fail with EACCES, and write-only does the same to
    // VIDIOC_G_CTRL. The disabled and volatile flags are merely reported by VIDIOC_QUERYCTRL; the
    // fake does not act on them.
    for (auto& k : c.controls) {
        if (k.name == "Sensor Temperature")
            k.flags |= V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_VOLATILE;
        if (k.name == "Hidden")
            k.flags |= V4L2_CTRL_FLAG_DISABLED;
        if (k.type == V4L2_CTRL_TYPE_BUTTON)
            k.flags |= V4L2_CTRL_FLAG_WRITE_ONLY;
    }
    return c;
}

Camera analog_grabber()
{
    Camera c;
    c.devnode = "/dev/video3";
    c.card = analog_card;
    c.port_path = "pci-0000:03:00.0";
    c.device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_TUNER;
    c.inputs = {"Composite0", "S-Video"};
    // The first entry is the norm in force after attaching, so the grabber starts in PAL. Having
    // norms also makes VIDIOC_G_PARM stop offering a settable frame interval.
    c.standards = {{V4L2_STD_PAL, "PAL", {1, 25}}, {V4L2_STD_NTSC, "NTSC", {1001, 30000}}};
    v4l2_frmsize_stepwise range{};
    range.min_width = 48;
    range.max_width = 768;
    range.step_width = 1;
    range.min_height = 32;
    range.max_height = 576;
    range.step_height = 1;
    // The final false makes VIDIOC_ENUM_FRAMESIZES fail with ENOTTY, so the limits show through
    // VIDIOC_TRY_FMT: 10000x10000 comes back as 768x576 and 1x1 as 48x32. The empty interval list
    // makes interval enumeration fail at index 0.
    c.formats = {{V4L2_PIX_FMT_BGR24, {}, range, {}, false}};
    c.fourcc = V4L2_PIX_FMT_BGR24;
    c.width = 768;
    c.height = 576;
    return c;
}

Camera decoder()
{
    // The udev capabilities keep their default ":capture:", so the node looks like a camera in the
    // node list; the M2M bit in device_caps says otherwise.
    Camera c;
    c.devnode = "/dev/video9";
    c.card = decoder_card;
    c.port_path = "platform-fdea0000.codec";
    c.device_caps = V4L2_CAP_VIDEO_M2M | V4L2_CAP_STREAMING;
    return c;
}

} // namespace v4l2fake
