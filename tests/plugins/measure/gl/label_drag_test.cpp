// Dragging a measurand label with the mouse on a real live view under a virtual X server:
// while the label is held no rubber band starts, and once the drag is over (the button is
// released, or the object goes while its label is held) a drag on the picture draws one again.

#include "measure_program.h"

#include "program_context_test.h"

#include <QtGui/QImage>

#include <gtest/gtest.h>

namespace {

using namespace measure_gl;

class LabelDrag : public uitest::ProgramContextTest {
protected:
    void SetUp() override
    {
        uitest::ProgramContextTest::SetUp();
        QImage image(640, 480, QImage::Format_RGB32);
        image.fill(qRgb(170, 170, 170));
        picture_ = home_.path() / "grey.png";
        ASSERT_TRUE(image.save(QString::fromStdString(picture_.string())));
        program = std::make_unique<Program>();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(program->window.get()));
    }
    void TearDown() override
    {
        program.reset();
        app::PluginMeasure::labelDragging = false;
        uitest::ProgramContextTest::TearDown();
    }

    // Opens the picture and draws a line whose label (at its first vertex) is drawn once.
    std::shared_ptr<Dodadar::IMeasureObject> lineWithLabel()
    {
        view_ = program->openPicture(picture_);
        if (!view_)
            return nullptr;
        auto line = program->drawLine(view_, {100, 100}, {300, 100});
        if (!line || !waitFor([&] { return line->label() != nullptr; }))
            return nullptr;
        return line;
    }
    // The middle of the object's label, in the view's widget pixels.
    QPoint labelMiddle(const Dodadar::IMeasureObject& object) const
    {
        const auto& measured = dynamic_cast<const Dodadar::MeasureObject&>(object);
        const cvngx::Vec2f at = measured.labelViewPosition();
        const cvngx::Vec2i size = measured.label()->size();
        const double ratio = view_->devicePixelRatioF();
        return QPoint(static_cast<int>(std::lround((at.x + static_cast<float>(size.x) / 2.f) / ratio)),
                      static_cast<int>(std::lround((at.y + static_cast<float>(size.y) / 2.f) / ratio)));
    }
    // Presses the left button there and moves it by the offset, as a drag that is not over yet.
    void pressAndMove(QPoint from, QPoint by, const std::function<bool()>& pressed = {})
    {
        Program::send(view_, QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
        Program::send(view_, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        // The label hears of the press when the view is painted next.
        if (pressed) {
            ASSERT_TRUE(waitFor(pressed));
        }
        Program::send(view_, QEvent::MouseMove, from + by, Qt::NoButton, Qt::LeftButton);
    }
    void release(QPoint at) { Program::send(view_, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }
    // A drag on the empty picture, held: whether it draws the rubber band; then released.
    bool rubberBandOnEmptyPicture()
    {
        const QPoint from = program->at(view_, {400, 300});
        pressAndMove(from, {60, 60});
        const bool active = program->measure->rubberBandActive();
        release(from + QPoint(60, 60));
        return active;
    }

    std::unique_ptr<Program> program;
    fs::path picture_;
    app::QtLiveView* view_ = nullptr;
};

TEST_F(LabelDrag, AHeldLabelFollowsThePointerAndStartsNoRubberBand)
{
    const auto line = lineWithLabel();
    ASSERT_NE(line, nullptr);
    const QPoint grip = labelMiddle(*line);
    const cvngx::Vec2f before = dynamic_cast<Dodadar::MeasureObject&>(*line).labelViewPosition();
    pressAndMove(grip, {30, 40}, [] { return app::PluginMeasure::labelDragging.load(); });
    EXPECT_FALSE(program->measure->rubberBandActive());
    ASSERT_TRUE(waitFor([&] {
        return dynamic_cast<Dodadar::MeasureObject&>(*line).labelViewPosition().y > before.y + 20.f;
    }));
    release(grip + QPoint(30, 40));
    ASSERT_TRUE(waitFor([] { return !app::PluginMeasure::labelDragging.load(); }));
    EXPECT_TRUE(rubberBandOnEmptyPicture());
}

// The object goes while the button holds its label: the label never hears the release.
TEST_F(LabelDrag, AnObjectThatGoesWhileItsLabelIsHeldEndsTheDrag)
{
    enum class Gone { Undone, DeviceClosed };
    for (Gone gone : {Gone::Undone, Gone::DeviceClosed}) {
        SCOPED_TRACE(gone == Gone::Undone ? "undone" : "device closed");
        auto line = lineWithLabel();
        ASSERT_NE(line, nullptr);
        const QPoint grip = labelMiddle(*line);
        pressAndMove(grip, {30, 40}, [] { return app::PluginMeasure::labelDragging.load(); });
        std::weak_ptr<Dodadar::IMeasureObject> weak = line;
        line.reset();
        if (gone == Gone::Undone) {
            program->measure->onUndoClicked();
            ASSERT_TRUE(weak.expired());
            QTest::qWait(50); // painted without it
            release(grip + QPoint(30, 40));
        } else {
            program->controller->close_selected_device();
            ASSERT_TRUE(weak.expired());
            view_ = program->openPicture(picture_);
            ASSERT_NE(view_, nullptr);
        }
        EXPECT_FALSE(app::PluginMeasure::labelDragging.load());
        EXPECT_TRUE(rubberBandOnEmptyPicture());
        program->controller->close_selected_device();
    }
}

} // namespace
