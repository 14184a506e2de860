/*
 * Builds OpenGL programs from shader texts and keeps the values of their uniforms on the CPU side.
 * load() fetches both texts through a process-wide cache, and the constructor compiles and links
 * them, then has collectParams() make one parameter object per uniform that has a location. The
 * parameter setters only copy bytes and mark the parameter changed, so they need no current
 * context, whereas building a program does.
 */
#include "gx/opengl/gl_shader.h"

#include "helper/directories.h"
#include "helper/files.h"
#include "helper/utf8.h"

#include <GL/glew.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

namespace cvngx::OpenGL {

namespace {

constexpr const char* kVersionLine = "#version 330 \n";
constexpr const char* kDefineLine = "#define DEBAYER_FILTERING_ENABLED\n";

// Throws the stage's error with its log when compiling (or, for "PROGRAM", linking) failed.
void checkStage(GLuint object, const char* stage)
{
    // The stage text is more than a label: exactly "PROGRAM" selects the program queries, because
    // OpenGL has separate ones for programs and shaders.
    const bool program = std::strcmp(stage, "PROGRAM") == 0;
    GLint ok = GL_FALSE;
    // Holds up to 1023 characters of the log and cuts the rest; zeroed, so it is a valid empty
    // string even if nothing is written.
    char log[1024] = {};
    if (program) {
        glGetProgramiv(object, GL_LINK_STATUS, &ok);
        if (!ok) {
            glGetProgramInfoLog(object, sizeof log, nullptr, log);
            throw std::runtime_error(fmt::format("ERROR::PROGRAM_LINKING_ERROR of type : {}\n{}\n", stage, log));
        }
    } else {
        glGetShaderiv(object, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            glGetShaderInfoLog(object, sizeof log, nullptr, log);
            throw std::runtime_error(fmt::format("ERROR::SHADER_COMPILATION_ERROR of type : {}\n{}\n", stage, log));
        }
    }
}

// A compiled stage; deleted again when compiling fails.
GLuint compileStage(GLenum kind, const std::string& defines, const std::string& text, const char* stage)
{
    const GLuint shader = glCreateShader(kind);
    // GLSL wants the version line ahead of all other code, so the shader files must not contain
    // their own, and the defines must precede the text that tests them. OpenGL joins the pieces
    // without separators, so each define has to end with a newline.
    const char* strings[] = {kVersionLine, kDefineLine, defines.c_str(), text.c_str()};
    glShaderSource(shader, 4, strings, nullptr);
    glCompileShader(shader);
    try {
        checkStage(shader, stage);
    } catch (...) {
        // The caller never receives the name when this throws, so nobody else could delete it.
        glDeleteShader(shader);
        throw;
    }
    return shader;
}

// Shader texts by file name, read from disk once per process: every live view loads the same
// programs.
std::string cachedText(const std::wstring& name)
{
    static std::mutex mutex;
    static std::map<std::wstring, std::string> texts;
    // Held while the file is read, so threads asking for the same name at once read it only once.
    // A file changed on disk is not noticed until the process restarts, and if reading throws,
    // nothing is cached and the next call tries again.
    std::lock_guard lock(mutex);
    const auto it = texts.find(name);
    if (it != texts.end())
        return it->second;
    std::string text = load_text_file(get_resource_directory() + L"/" + name);
    texts.emplace(name, text);
    return text;
}

} // namespace

glShaderParam::glShaderParam(std::string name, int32_t location, uint32_t type, int32_t textureUnit)
    : name_(std::move(name)), location_(location), textureUnit_(textureUnit), type_(type)
{
    // OpenGL reports an array uniform as "weights[0]"; it is stored, and has to be looked up, as
    // "weights".
    if (const auto bracket = name_.find('['); bracket != std::string::npos)
        name_.resize(bracket);
}

void glShaderParam::store(const float* values, size_t count)
{
    // The setters pass up to 16 floats (setMatrix4), so value_ needs room for that many. Elements
    // after count keep their earlier contents.
    std::memcpy(value_.data(), values, count * sizeof(float));
    changed_ = true;
}

void glShaderParam::setInt(int value)
{
    static_assert(sizeof(int) == sizeof(float));
    // Copies the bits without converting: 1 is stored as the integer 1, not as 1.0f, so it has to
    // be read back with intValue().
    std::memcpy(value_.data(), &value, sizeof value);
    changed_ = true;
}

int glShaderParam::intValue() const
{
    int value = 0;
    std::memcpy(&value, value_.data(), sizeof value);
    return value;
}

void glShaderParam::setFloat(float value) { store(&value, 1); }
void glShaderParam::setVec2(const Vec2<float>& value) { setVec2(value.x, value.y); }

void glShaderParam::setVec2(float x, float y)
{
    const float v[] = {x, y};
    store(v, 2);
}

void glShaderParam::setVec3(const float (&value)[3]) { store(value, 3); }

void glShaderParam::setVec3(float x, float y, float z)
{
    const float v[] = {x, y, z};
    store(v, 3);
}

void glShaderParam::setVec4(const float (&value)[4]) { store(value, 4); }

void glShaderParam::setVec4(float x, float y, float z, float w)
{
    const float v[] = {x, y, z, w};
    store(v, 4);
}

void glShaderParam::setMatrix4(const float (&value)[16]) { store(value, 16); }

glShader::glShader(const std::string& vertexText, const std::string& fragmentText, const std::string& defines)
    : owner_(currentGlOwner())
{
    // Outside the try block because a failure here leaves nothing to clean up: compileStage()
    // deletes its own shader.
    const GLuint vertex = compileStage(GL_VERTEX_SHADER, defines, vertexText, "VERTEX");
    GLuint fragment = 0;
    try {
        fragment = compileStage(GL_FRAGMENT_SHADER, defines, fragmentText, "FRAGMENT");
        program_ = glCreateProgram();
        glAttachShader(program_, vertex);
        glAttachShader(program_, fragment);
        // Attribute locations take effect only at linking, so they are bound before it. The
        // numbers have to match the attribute indices used when the vertex layout is set up.
        glBindAttribLocation(program_, 0, "a_Position");
        glBindAttribLocation(program_, 1, "a_TexCoord0");
        glBindAttribLocation(program_, 2, "a_Color");
        glLinkProgram(program_);
        checkStage(program_, "PROGRAM");
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so all names made so
        // far are deleted here. A fragment or program still at 0 was never created.
        glDeleteShader(vertex);
        if (fragment)
            glDeleteShader(fragment);
        if (program_)
            glDeleteProgram(program_);
        throw;
    }
    // The shaders are still attached, so OpenGL only marks them now and frees them together with
    // the program.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    collectParams();
}

glShader::~glShader() { releaseGlObject(owner_, GlObjectKind::Program, program_); }

void glShader::collectParams()
{
    GLint count = 0;
    glGetProgramiv(program_, GL_ACTIVE_UNIFORMS, &count);
    int32_t samplers = 0;
    for (GLint i = 0; i < count; ++i) {
        char name[256] = {};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program_, GLuint(i), sizeof name, nullptr, &size, &type, name);
        std::string cut = name;
        if (const auto bracket = cut.find('['); bracket != std::string::npos)
            cut.resize(bracket);
        const GLint location = glGetUniformLocation(program_, cut.c_str());
        // Uniforms inside uniform blocks and built-in ones are listed as active but have no
        // location to set, so they get no parameter.
        if (location == -1)
            continue;
        // Each parameter gets the number of sampler2D uniforms listed before it as its texture
        // unit: for a sampler, a float and another sampler that is 0, 1 and 1. The number matters
        // only for samplers, and the order is the one the driver lists.
        params_.push_back(std::make_shared<glShaderParam>(cut, location, type, samplers));
        if (type == GL_SAMPLER_2D)
            ++samplers;
    }
}

std::shared_ptr<glShader> glShader::load(const std::wstring& vertexFile, const std::wstring& fragmentFile,
                                         const std::string& defines)
{
    spdlog::info("Creating shader -> vs: {} ps: {}", utf8_from_wide(vertexFile),
                 utf8_from_wide(fragmentFile));
    const std::string vertexText = cachedText(vertexFile);
    const std::string fragmentText = cachedText(fragmentFile);
    // Only the texts are shared: each call compiles and links a new program. Errors in reading,
    // compiling or linking reach the caller as exceptions.
    return std::make_shared<glShader>(vertexText, fragmentText, defines);
}

std::shared_ptr<ShaderParam> glShader::getParam(const std::string& name) const
{
    // Null is an ordinary result, even for a uniform declared in the shader, since the driver may
    // drop one that does not affect the output.
    for (const auto& p : params_)
        if (p->name() == name)
            return p;
    return nullptr;
}

glShaderParam* glShader::param(const std::string& name) const
{
    // Gives the same object as getParam() but without a share in its ownership, so the pointer
    // should not be kept beyond the life of the shader.
    for (const auto& p : params_)
        if (p->name() == name)
            return p.get();
    return nullptr;
}

bool glShader::anyParamChanged() const
{
    for (const auto& p : params_)
        if (p->isDirty())
            return true;
    return false;
}

} // namespace cvngx::OpenGL
