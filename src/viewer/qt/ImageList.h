// The three 16 x 16 pictures of the views, drawn in code: a closed yellow
// folder, an open yellow folder and a white page with lines of text and a
// folded corner, each on a transparent background.
#pragma once

#include <QIcon>
#include <QObject>
#include <QPixmap>

#include <array>

namespace olven::viewer::qt {

enum TImageIndex : int { imgClosedFolder = 0, imgOpenFolder = 1, imgPage = 2 };

class TImageList : public QObject {
    Q_OBJECT
public:
    explicit TImageList(QObject* Parent = nullptr);

    static constexpr int ImageSize = 16;
    int Count() const { return static_cast<int>(FPixmaps.size()); }
    const QPixmap& Pixmap(int Index) const { return FPixmaps.at(static_cast<std::size_t>(Index)); }
    const QIcon& Icon(int Index) const { return FIcons.at(static_cast<std::size_t>(Index)); }

private:
    std::array<QPixmap, 3> FPixmaps;
    std::array<QIcon, 3> FIcons;
};

} // namespace olven::viewer::qt
