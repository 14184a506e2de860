#pragma once

#include <memory>
#include <string>

#include "gx/types/vec2.h"

namespace cvngx {

// A named uniform of a shader program. Every setter stores the value and marks it changed, so the
// driver sends it before its next draw; none checks that the value fits the uniform's type.
class ShaderParam {
public:
    virtual ~ShaderParam() = default;
    virtual bool isDirty() const = 0;
    virtual std::string name() const = 0;
    virtual void setInt(int value) = 0;
    virtual void setFloat(float value) = 0;
    virtual void setVec2(const Vec2<float>& value) = 0;
    virtual void setVec2(float x, float y) = 0;
    virtual void setVec3(const float (&value)[3]) = 0;
    virtual void setVec3(float x, float y, float z) = 0;
    virtual void setVec4(const float (&value)[4]) = 0;
    virtual void setVec4(float x, float y, float z, float w) = 0;
    // Sixteen floats, column by column.
    virtual void setMatrix4(const float (&value)[16]) = 0;
};

// A compiled shader program of a drawing back-end.
class Shader {
public:
    virtual ~Shader() = default;
    // The uniform of that exact name, or none when the program has no such active uniform.
    virtual std::shared_ptr<ShaderParam> getParam(const std::string& name) const = 0;
};

} // namespace cvngx
