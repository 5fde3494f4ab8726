#pragma once
// The control panel's skinned controls, laid out from a skin library: one
// control per entry of the skin control table, each dressed with its strip
// and placed at its position strings. The panel window owns one and wires
// the controls to its commands.
#include <QWidget>
#include <map>
#include <memory>
#include <string>

#include "Library.h"
#include "ResourceIds.h"

class TBmAnimation;
class TBitSlider;

namespace res {

class TSkinPanel : public QWidget {
    Q_OBJECT
public:
    // Where the Video CD controls wait while only the DVD layout is shown.
    static constexpr int kHiddenTop = 300;

    explicit TSkinPanel(QWidget* parent = nullptr);
    ~TSkinPanel() override;

    // Dresses and places the DVD layout from the skin, sizes the panel to
    // its background and moves the Video CD controls out of sight. False
    // (and nothing changed) when the library holds no panel background.
    bool LoadSkinLibrary(const platform::Library& skin);
    // Dresses and places the Video CD layout from the skin.
    bool LoadSkinBitmaps(const platform::Library& skin);

    // The control of a table entry by name; null for an unknown name.
    QWidget* Control(const std::string& name) const;
    template <typename T>
    T* Control(const std::string& name) const { return qobject_cast<T*>(Control(name)); }

    // Plays the logo through its frames once when the skin's logo is a
    // strip; true when it started.
    bool StartLogo();

private:
    void Dress(const platform::Library& skin, const SkinControlEntry& entry);

    std::map<std::string, std::unique_ptr<QWidget>> m_controls;
};

}  // namespace res
