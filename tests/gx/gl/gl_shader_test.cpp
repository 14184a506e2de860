// Shader programs: their uniforms as parameters, the loader with its text cache, the errors of
// compiling and linking, and the interface the driver relies on in the data directory's programs.

#include "gl_test_support.h"

#include "gx/opengl/gl_shader.h"
#include "helper/directories.h"
#include "helper/utf8.h"
#include "support/fixtures.h"

#include <GL/glew.h>

#include <fstream>

using namespace cvngx;
using namespace cvngx::OpenGL;

namespace {

// Compiles small programs in the context the fixture makes current, then reads back the
// parameters, changed flags and exception texts that glShader gives. Most tests build straight
// from the two source strings here, so they need no files. The loading tests go through the
// resource directory and a text cache that outlives each test. The last two tests look at real
// programs, the driver's own and the image shader loaded by name, to check that the uniforms they
// rely on are still active.
const char* kVertex = R"(
in vec2 a_Position;
in vec2 a_TexCoord0;
out vec2 v_TexCoord;
void main()
{
    gl_Position = vec4(a_Position, 0.0, 1.0);
    v_TexCoord = a_TexCoord0;
}
)";

// Two samplers in use, one the compiler drops, and a uniform array.
const char* kFragment = R"(
in vec2 v_TexCoord;
out vec4 fragColor;
uniform float weights[3];
uniform sampler2D first;
uniform sampler2D unused;
uniform sampler2D second;
uniform vec4 tint;
void main()
{
    fragColor = texture(first, v_TexCoord) * weights[0] +
        texture(second, v_TexCoord) * (weights[1] + weights[2]) + tint;
}
)";

using GlShader = gltest::GlTest;

// Gives the text of the runtime_error that the call throws, or an empty string if it throws
// nothing. Any exception of another type passes through and fails the test.
std::string errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST_F(GlShader, UniformsBecomeNamedParametersWithSamplerUnitsInOrder)
{
    glShader shader(kVertex, kFragment);
    ASSERT_NE(shader.getParam("weights"), nullptr) << "an array is named without its [0]";
    EXPECT_EQ(shader.getParam("weights[0]"), nullptr);
    EXPECT_EQ(shader.getParam("unused"), nullptr) << "a sampler the compiler dropped has no parameter";
    EXPECT_EQ(shader.getParam("missing"), nullptr);
    // Units are kept in the order of params(), so {0, 1} also demands that they rise along that
    // list. The names are sorted first because OpenGL does not fix the order in which it lists
    // uniforms.
    std::vector<int32_t> units;
    std::vector<std::string> samplers;
    for (const auto& p : shader.params()) {
        EXPECT_FALSE(p->isDirty()) << p->name();
        EXPECT_NE(p->location(), -1) << p->name();
        if (p->type() == GL_SAMPLER_2D) {
            units.push_back(p->textureUnit());
            samplers.push_back(p->name());
        }
    }
    EXPECT_EQ(units, (std::vector<int32_t>{0, 1}));
    std::sort(samplers.begin(), samplers.end());
    EXPECT_EQ(samplers, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(shader.param("tint")->type(), GLenum(GL_FLOAT_VEC4));
}

TEST_F(GlShader, EverySetterMarksTheParameterChanged)
{
    glShader shader(kVertex, kFragment);
    auto tint = shader.getParam("tint");
    // Both handles reach the same parameter: markSent() through this one clears the flag that
    // tint->isDirty() reads.
    auto* raw = shader.param("tint");
    const float four[4] = {1, 2, 3, 4};
    const float three[3] = {5, 6, 7};
    const float sixteen[16] = {};
    const std::vector<std::function<void()>> setters = {
        [&] { tint->setInt(3); },          [&] { tint->setFloat(0.5f); },    [&] { tint->setVec2({1, 2}); },
        [&] { tint->setVec2(1, 2); },      [&] { tint->setVec3(three); },    [&] { tint->setVec3(1, 2, 3); },
        [&] { tint->setVec4(four); },      [&] { tint->setVec4(1, 2, 3, 4); }, [&] { tint->setMatrix4(sixteen); },
        [&] { tint->setVec4(1, 2, 3, 4); }, // the same value again still counts
    };
    for (size_t i = 0; i < setters.size(); ++i) {
        // Cleared before each setter; otherwise the flag raised by the previous one would hide a
        // setter that does not raise it.
        raw->markSent();
        setters[i]();
        EXPECT_TRUE(tint->isDirty()) << "setter " << i;
    }
    // The list ends with setVec4(1, 2, 3, 4), so these four must have replaced the zeros that
    // setMatrix4 wrote just before.
    EXPECT_EQ(std::vector<float>(raw->values(), raw->values() + 4), (std::vector<float>{1, 2, 3, 4}));
    raw->setInt(-7);
    EXPECT_EQ(raw->intValue(), -7);
}

TEST_F(GlShader, CompileAndLinkErrorsNameTheirStage)
{
    // rfind with position 0 matches only at the start, so the result is 0 when the text begins
    // with the prefix and npos otherwise, also for an empty text. The compiler's own log after the
    // prefix differs between OpenGL drivers and is not compared.
    EXPECT_EQ(errorOf([] { glShader("void main() { nonsense; }", kFragment); })
                  .rfind("ERROR::SHADER_COMPILATION_ERROR of type : VERTEX\n", 0),
              0u);
    EXPECT_EQ(errorOf([] { glShader(kVertex, "void main() { nonsense; }"); })
                  .rfind("ERROR::SHADER_COMPILATION_ERROR of type : FRAGMENT\n", 0),
              0u);
    // Each stage compiles on its own, but a program needs a main function.
    const char* noMain = "out vec4 fragColor;\nvoid paint() { fragColor = vec4(1.0); }\n";
    EXPECT_EQ(errorOf([&] { glShader(kVertex, noMain); }).rfind("ERROR::PROGRAM_LINKING_ERROR of type : PROGRAM\n", 0),
              0u);
}

TEST_F(GlShader, AMissingFileFailsToCompile)
{
    testsupport::LogCapture log;
    // A missing file gives no file error of its own: loading goes on to the compiler and fails
    // there, in the vertex stage.
    const std::string error = errorOf([] { glShader::load(L"no_such_vs.glsl", L"simple_ps.glsl"); });
    EXPECT_EQ(error.rfind("ERROR::SHADER_COMPILATION_ERROR of type : VERTEX\n", 0), 0u) << error;
    EXPECT_TRUE(log.contains("Creating shader -> vs: no_such_vs.glsl ps: simple_ps.glsl"));
}

TEST_F(GlShader, EachFileIsReadOncePerProcess)
{
    testsupport::TempDir folder;
    const std::wstring saved = get_resource_directory();
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // load() reads it.
    auto write = [&](const char* name, const char* text) { std::ofstream(folder / name) << text; };
    // The cache lasts as long as the process, so these names must not be used by another test with
    // other texts.
    write("cache_once_vs.glsl", kVertex);
    write("cache_once_ps.glsl", kFragment);
    set_resource_directory(helper::from_path(folder.path()));
    EXPECT_NO_THROW(glShader::load(L"cache_once_vs.glsl", L"cache_once_ps.glsl"));
    // One file is spoiled and the other removed, so reading either again would make the second
    // load throw.
    write("cache_once_vs.glsl", "not a shader");
    std::filesystem::remove(folder / "cache_once_ps.glsl");
    EXPECT_NO_THROW(glShader::load(L"cache_once_vs.glsl", L"cache_once_ps.glsl")) << "the texts come from the cache";
    // The directory is shared by the whole process. The checks above are EXPECTs, which do not
    // leave the test, so this line is reached even when one fails.
    set_resource_directory(saved);
}

// The driver's own programs offer what it sets, each for the formats it draws.
TEST_F(GlShader, TheDriversProgramsDeclareTheirInterface)
{
    const struct {
        PixelFormat format;
        std::vector<const char*> uniforms;
    } programs[] = {
        {PixelFormat_RGB32, {"_pixelformat"}},
        {PixelFormat_YUY2, {"_width", "_height"}},
        {PixelFormat_RGGB8, {"_firstRed", "_width", "_height"}},
        {PixelFormat_RGGB12_PACKED, {"_pixelformat", "_firstRed", "_width", "_height"}},
    };
    for (const auto& p : programs) {
        const glShader& program = *driver->imageProgram(p.format);
        // A uniform that the compiler drops has no parameter, so a non-null result shows that the
        // program really uses the name, not just that it declares it.
        for (const char* name : p.uniforms)
            EXPECT_NE(program.getParam(name), nullptr) << name << " for format " << p.format;
        for (const char* name : {"r_proj", "r_view"})
            EXPECT_NE(program.getParam(name), nullptr) << name << " for format " << p.format;
        // Counted per program: exactly one sampler, on unit 0, so a second texture added to a
        // shader fails here.
        int samplers = 0;
        for (const auto& param : program.params())
            if (param->type() == GL_SAMPLER_2D) {
                ++samplers;
                EXPECT_EQ(param->textureUnit(), 0);
            }
        EXPECT_EQ(samplers, 1) << "format " << p.format;
    }
    const glShader& colour = *driver->imageProgram(PixelFormat_MONO16);
    EXPECT_EQ(colour.param("_pixelformat")->type(), GLenum(GL_INT));
    EXPECT_EQ(colour.param("_pixelformat")->intValue(), 2) << "the colour program starts at format 2";
    EXPECT_EQ(driver->imageProgram(PixelFormat_BGGR12_PACKED_ALT)->param("_firstRed")->type(),
              GLenum(GL_FLOAT_VEC2));
    const glShader& simple = *driver->simpleProgram();
    EXPECT_NE(simple.getParam("r_proj"), nullptr);
    EXPECT_NE(simple.getParam("r_view"), nullptr);
}

// The image program's file without a family line is one program for every format.
TEST_F(GlShader, TheImageShaderWithoutAFamilyTakesEveryFormat)
{
    auto all = glShader::load(L"debayer_vs.glsl", L"debayer_ps.glsl");
    for (const char* name : {"_pixelformat", "_firstRed", "_width", "_height"})
        EXPECT_NE(all->getParam(name), nullptr) << name;
}

} // namespace
