#pragma once
// The video window's picture on the graphics processor: the packed 4:2:2
// frame is uploaded as it is (two pixels a texel) and a fragment shader
// turns it into RGB with the same BT.601 weights as the processor's path,
// scaled by the texture unit to where the video module placed it.
#include <QOpenGLBuffer>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QOpenGLWidget>
#include <memory>

#include "VideoFrames.h"

namespace app {

class TOverlayForm;

class VideoGlView : public QOpenGLWidget, protected QOpenGLFunctions {
    Q_OBJECT
public:
    // Whether the window draws its pictures here: an OpenGL context can be
    // made (not on the offscreen platform) and it runs on a graphics
    // processor. A software renderer (Mesa's llvmpipe and its kin) spends
    // more of the processor than the processor's own path, so it is not
    // used unless ORVEX_VIDEO_RENDERER=gl asks for it; =cpu never uses GL.
    static bool Available();
    // Whether the GL_RENDERER string names a software renderer.
    static bool SoftwareRenderer(const QByteArray& renderer);

    explicit VideoGlView(TOverlayForm* window);
    ~VideoGlView() override;

    void ShowPicture(std::shared_ptr<const VideoPicture> picture);
    void SetKeyRect(const QRect& rect);

protected:
    void initializeGL() override;
    void paintGL() override;
    // Mouse events belong to the window.
    bool event(QEvent* e) override;

private:
    TOverlayForm* m_window;
    std::shared_ptr<const VideoPicture> m_pending;  // not uploaded yet
    std::unique_ptr<QOpenGLShaderProgram> m_program;
    GLuint m_texture = 0;
    int m_tex_width = 0, m_tex_height = 0;
    int m_picture_width = 0;
    bool m_uyvy = false;
    bool m_has_picture = false;
    QRect m_key_rect;
};

}  // namespace app
