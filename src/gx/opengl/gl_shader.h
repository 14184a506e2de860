#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gx/opengl/gl_context.h"
#include "gx/shader.h"

namespace cvngx::OpenGL {

// One active uniform of a program: its value waits here, marked changed, until the driver
// sends it (glGraphics).
class glShaderParam : public ShaderParam {
public:
    // The name is cut at its first "[" (a uniform array is named without "[0]").
    glShaderParam(std::string name, int32_t location, uint32_t type, int32_t textureUnit);

    bool isDirty() const override { return changed_; }
    std::string name() const override { return name_; }
    void setInt(int value) override;
    void setFloat(float value) override;
    void setVec2(const Vec2<float>& value) override;
    void setVec2(float x, float y) override;
    void setVec3(const float (&value)[3]) override;
    void setVec3(float x, float y, float z) override;
    void setVec4(const float (&value)[4]) override;
    void setVec4(float x, float y, float z, float w) override;
    void setMatrix4(const float (&value)[16]) override;

    int32_t location() const { return location_; }
    // The OpenGL type of the uniform (GL_FLOAT_VEC2 ...).
    uint32_t type() const { return type_; }
    // For a 2-D sampler: the texture unit it reads, the number of samplers before it.
    int32_t textureUnit() const { return textureUnit_; }
    const float* values() const { return value_.data(); }
    // The value as set by setInt.
    int intValue() const;
    void markSent() { changed_ = false; }

private:
    void store(const float* values, size_t count);

    bool changed_ = false;
    std::string name_;
    int32_t location_;
    int32_t textureUnit_;
    uint32_t type_;
    std::array<float, 16> value_{};
};

// A linked program of a vertex and a fragment stage, with its active uniforms in the order
// OpenGL enumerates them.
class glShader : public Shader {
public:
    // The program of the two texts, each compiled behind the lines "#version 330 \n" and
    // "#define DEBAYER_FILTERING_ENABLED\n" and the caller's own lines (a variant of one
    // file), with the attributes a_Position, a_TexCoord0 and a_Color at locations 0, 1 and 2.
    // Throws std::runtime_error "ERROR::SHADER_COMPILATION_ERROR of type : VERTEX\n<log>\n"
    // (or FRAGMENT) and "ERROR::PROGRAM_LINKING_ERROR of type : PROGRAM\n<log>\n". A context
    // must be current.
    glShader(const std::string& vertexText, const std::string& fragmentText, const std::string& defines = "");
    ~glShader() override;
    glShader(const glShader&) = delete;
    glShader& operator=(const glShader&) = delete;

    // The program of two files of the resource directory. Each file is read once per process; a
    // missing file reads as empty text, which fails to compile.
    static std::shared_ptr<glShader> load(const std::wstring& vertexFile, const std::wstring& fragmentFile,
                                          const std::string& defines = "");

    std::shared_ptr<ShaderParam> getParam(const std::string& name) const override;
    // The parameter itself, for the driver; none when the program has no such uniform.
    glShaderParam* param(const std::string& name) const;
    const std::vector<std::shared_ptr<glShaderParam>>& params() const { return params_; }
    uint32_t program() const { return program_; }
    bool anyParamChanged() const;

private:
    void collectParams();

    std::vector<std::shared_ptr<glShaderParam>> params_;
    uint32_t program_ = 0;
    GlOwner owner_;
};

} // namespace cvngx::OpenGL
