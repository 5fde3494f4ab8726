#pragma once
#include "SkinControl.h"

// A push button drawn from a strip of up to five state images (up, down,
// disabled, checked up, checked down), with a checked (toggle) look.
class TBit256Btn : public TSkinControl {
    Q_OBJECT
public:
    enum State { kUp = 0, kDown = 1, kDisabled = 2, kCheckedUp = 3, kCheckedDown = 4 };

    explicit TBit256Btn(QWidget* parent = nullptr);

    const QPixmap& Bitmap() const { return m_bitmap; }
    void SetBitmap(const QPixmap& bitmap);
    int NumImage() const { return m_num_image; }
    void SetNumImage(int count);  // 2..5
    // Keeps the control the size of one image.
    bool AutoSize() const { return m_auto_size; }
    void SetAutoSize(bool on);
    bool Checked() const { return m_checked; }
    void SetChecked(bool on);
    TDirection Direction() const { return m_direction; }
    void SetDirection(TDirection direction);
    // Kept for the forms that set it: painting never erases first here.
    bool EraseBk() const { return m_erase_bk; }
    void SetEraseBk(bool on) { m_erase_bk = on; }

    // The image shown: a State, mapped onto the images the strip has.
    int CurrentState() const { return m_state; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void MouseDown(Qt::MouseButton button, QPoint pos) override;
    void MouseMove(QPoint pos) override;
    void MouseUp(Qt::MouseButton button, QPoint pos) override;

private:
    void SetState(int state);
    void FitToImage();
    void RefreshState();

    QPixmap m_bitmap;
    int m_num_image = 3;
    bool m_auto_size = false;
    bool m_checked = false;
    TDirection m_direction = TDirection::_Vertical;
    bool m_erase_bk = false;
    int m_state = kUp;
    bool m_pressed = false;
};
