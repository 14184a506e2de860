#pragma once

// What an object measures. The workspace finds an object's measurands by casting it to each of
// these; all values are single precision in the calibrated unit (the angle in degrees).
namespace Dodadar {

class ILengthMeasurand {
public:
    virtual ~ILengthMeasurand() = default;
    virtual float length() const = 0;
};

class IAreaMeasurand {
public:
    virtual ~IAreaMeasurand() = default;
    virtual float area() const = 0;
};

class IPerimeterMeasurand {
public:
    virtual ~IPerimeterMeasurand() = default;
    virtual float perimeter() const = 0;
};

class IDiameterMeasurand {
public:
    virtual ~IDiameterMeasurand() = default;
    virtual float diameter() const = 0;
};

class IRadiusMeasurand {
public:
    virtual ~IRadiusMeasurand() = default;
    virtual float radius() const = 0;
};

class IRectMeasurand {
public:
    virtual ~IRectMeasurand() = default;
    virtual float width() const = 0;
    virtual float height() const = 0;
};

class IArcAngle {
public:
    virtual ~IArcAngle() = default;
    virtual float angle() const = 0;
};

} // namespace Dodadar
