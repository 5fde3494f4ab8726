/*
 * Draws video pictures with OpenGL, leaving the YUV to RGB conversion to the fragment shader.
 * Available decides whether this path can be used at all. ShowPicture parks a picture and asks for
 * a repaint; paintGL then moves it into the texture, lets go of it and draws from the texture, so
 * later repaints need no new picture. Where the picture goes and which part of it shows are asked
 * of the overlay window at each paint.
 */
#include "VideoGlView.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>

#include "OverlayForm.h"

namespace app {
namespace {

// Positions are already clip coordinates, so the viewport set in paintGL alone decides where the
// quad lands.
constexpr const char* kVertexShader = R"(
attribute vec2 position;
attribute vec2 texcoord;
varying vec2 uv;
void main() {
    uv = texcoord;
    gl_Position = vec4(position, 0.0, 1.0);
}
)";

// One texel holds a pixel pair: Y0 U Y1 V (YUY2) or U Y0 V Y1 (UYVY).
constexpr const char* kFragmentShader = R"(
#ifdef GL_ES
precision highp float;
#endif
uniform sampler2D frame;
uniform float width;
uniform float uyvy;
varying vec2 uv;
void main() {
    float x = clamp(floor(uv.x * width), 0.0, width - 1.0);
    float pair = floor(x / 2.0);
    float odd = x - 2.0 * pair;
    vec4 t = texture2D(frame, vec2((pair + 0.5) / ceil(width / 2.0), uv.y));
    vec4 p = uyvy > 0.5 ? t.grab : t;
    float y = (odd > 0.5 ? p.b : p.r) * 255.0 - 16.0;
    float u = p.g * 255.0 - 128.0;
    float v = p.a * 255.0 - 128.0;
    vec3 rgb = vec3(298.0 * y + 409.0 * v, 298.0 * y - 100.0 * u - 208.0 * v, 298.0 * y + 516.0 * u);
    gl_FragColor = vec4(clamp(floor((rgb + 128.0) / 256.0) / 255.0, 0.0, 1.0), 1.0);
}
)";

}  // namespace

// Matches any part of the name, whatever its case, since drivers add version and processor details
// around it.
bool VideoGlView::SoftwareRenderer(const QByteArray& renderer) {
    const QByteArray name = renderer.toLower();
    for (const char* software : {"llvmpipe", "softpipe", "software rasterizer", "swrast"})
        if (name.contains(software)) return true;
    return false;
}

// "cpu" refuses outright, while "gl" accepts even a software renderer but still needs a working
// context. Needs a running QGuiApplication. The probe's result is static, so a failed probe holds
// until the program ends.
bool VideoGlView::Available() {
    const QByteArray choice = qgetenv("ORVEX_VIDEO_RENDERER");
    if (choice == "cpu") return false;
    if (QGuiApplication::platformName() == "offscreen" || QGuiApplication::platformName() == "minimal") return false;
    // The context's renderer, asked once; empty when no context can be made.
    static const QByteArray renderer = [] {
        QOpenGLContext context;
        if (!context.create()) return QByteArray();
        QOffscreenSurface surface;
        surface.setFormat(context.format());
        surface.create();
        if (!surface.isValid() || !context.makeCurrent(&surface)) return QByteArray();
        const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
        // A context without a name must not look like the empty result, which stands for no
        // context.
        QByteArray result = name && *name ? QByteArray(name) : QByteArray("unnamed");
        context.doneCurrent();
        return result;
    }();
    if (renderer.isEmpty()) return false;
    return choice == "gl" || !SoftwareRenderer(renderer);
}

VideoGlView::VideoGlView(TOverlayForm* window) : QOpenGLWidget(window), m_window(window) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

VideoGlView::~VideoGlView() {
    // m_texture is nonzero only once initializeGL has run, and deleting it needs the widget's
    // context to be current.
    if (m_texture && context()) {
        makeCurrent();
        glDeleteTextures(1, &m_texture);
        doneCurrent();
    }
}

bool VideoGlView::event(QEvent* e) { return QOpenGLWidget::event(e); }

// A picture not yet painted is replaced and released, and Qt merges repeated update calls, so
// paintGL sees the latest one.
void VideoGlView::ShowPicture(std::shared_ptr<const VideoPicture> picture) {
    m_pending = std::move(picture);
    update();
}

// paintGL asks the window for the rectangle itself; the copy kept here serves to skip repaints
// when nothing changed.
void VideoGlView::SetKeyRect(const QRect& rect) {
    if (rect == m_key_rect) return;
    m_key_rect = rect;
    update();
}

void VideoGlView::initializeGL() {
    initializeOpenGLFunctions();
    m_program = std::make_unique<QOpenGLShaderProgram>();
    m_program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader);
    m_program->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader);
    // Locations take effect at linking, so they are bound before it. A failed link is not reported
    // here; paintGL tests isLinked and leaves the view black.
    m_program->bindAttributeLocation("position", 0);
    m_program->bindAttributeLocation("texcoord", 1);
    m_program->link();
    glGenTextures(1, &m_texture);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    // A texel holds Y, U, Y and V rather than a colour, so blending neighbours would mix
    // brightness with colour values. The default minifying filter would also need mipmaps, which
    // this texture lacks.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void VideoGlView::paintGL() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (m_pending) {
        // The upload is the only touch of the frame's bytes on this side.
        const int texels = (m_pending->width + 1) / 2;
        glBindTexture(GL_TEXTURE_2D, m_texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // Storage is made anew only when the size changes; otherwise the old contents are
        // overwritten in place. A 720 pixel wide picture takes 360 texels.
        if (texels != m_tex_width || m_pending->height != m_tex_height) {
            m_tex_width = texels;
            m_tex_height = m_pending->height;
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_tex_width, m_tex_height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        }
        if (m_pending->width % 2 == 0) {
            // Rows without gaps go up in one call. A 704 pixel crop of a surface with a 1440 byte
            // pitch needs 1408 bytes a row, so it goes row by row.
            if (m_pending->pitch == 2 * m_pending->width)
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m_tex_width, m_tex_height, GL_RGBA, GL_UNSIGNED_BYTE,
                                m_pending->data);
            else  // rows with a gap between them (a cropped surface)
                for (int y = 0; y < m_tex_height; ++y)
                    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, m_tex_width, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                                    m_pending->Row(y));
        }
        m_picture_width = m_pending->width;
        m_uyvy = m_pending->format == PackedYuv::Uyvy;
        m_has_picture = true;
        // Gives the frame's buffer back as early as possible; m_has_picture keeps the texture in
        // use for later repaints.
        m_pending.reset();
    }
    const QRect target = m_window->PictureRect();
    if (!m_has_picture || target.isEmpty() || !m_program || !m_program->isLinked()) return;
    const qreal ratio = devicePixelRatioF();
    const QRect key = m_window->KeyRect();
    glEnable(GL_SCISSOR_TEST);
    // OpenGL counts device pixels from the bottom, Qt logical pixels from the top, and QRect's
    // bottom() is the last row inside. In a view 480 high, a key rectangle of rows 0 to 399 starts
    // at 480 - 399 - 1 = 80, or 160 at a ratio of 2.
    glScissor(int(key.left() * ratio), int((height() - key.bottom() - 1) * ratio), int(key.width() * ratio),
              int(key.height() * ratio));
    // The viewport scales the whole picture to the target, while the scissor cuts off what lies
    // outside the key rectangle.
    glViewport(int(target.left() * ratio), int((height() - target.bottom() - 1) * ratio), int(target.width() * ratio),
               int(target.height() * ratio));
    // Each corner is x, y, u, v. The v axis is reversed because the picture's top row was uploaded
    // first and lies at v = 0.
    static const GLfloat vertices[] = {-1, -1, 0, 1, 1, -1, 1, 1, -1, 1, 0, 0, 1, 1, 1, 0};
    m_program->bind();
    m_program->setUniformValue("frame", 0);
    // The width in pixels, not texels: at 720, uv.x = 0.5 gives pixel 360, the first of pair 180,
    // sampled at 180.5 / 360.
    m_program->setUniformValue("width", GLfloat(m_picture_width));
    // When set, the shader swizzles U Y0 V Y1 into Y0 U Y1 V, so the same arithmetic serves both
    // formats.
    m_program->setUniformValue("uyvy", GLfloat(m_uyvy ? 1 : 0));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    m_program->enableAttributeArray(0);
    m_program->enableAttributeArray(1);
    m_program->setAttributeArray(0, GL_FLOAT, vertices, 2, 4 * sizeof(GLfloat));
    m_program->setAttributeArray(1, GL_FLOAT, vertices + 2, 2, 4 * sizeof(GLfloat));
    // For Y = 235 and U = V = 128 the shader gets 298 * 219 + 128 = 65390, which divided by 256
    // and floored is 255: white.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    m_program->disableAttributeArray(0);
    m_program->disableAttributeArray(1);
    m_program->release();
    // glClear obeys the scissor, so if it stayed on, the next paint could clear only the key
    // rectangle.
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, int(width() * ratio), int(height() * ratio));
}

}  // namespace app
