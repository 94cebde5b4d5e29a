// SPDX-License-Identifier: MIT
#include "slideshow/compose.h"

#include <algorithm>

#include <QColor>
#include <QImage>
#include <QPainter>

#include "platform/logging.h"
#include "platform/picture.h"
#include "slideshow/slide_rules.h"

namespace karumia::slideshow {

namespace gdi = karumia::platform;

namespace {

QColor bgrToColor(std::int32_t bgr)
{
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// The picture of a step in a memory DC of its own, at the size it was decoded
// at. Icons and pictures with transparent parts (GIF) are laid on the back
// colour first, as a picture box shows them.
class LoadedPicture {
public:
    LoadedPicture(gdi::Picture picture, gdi::HDC reference, std::int32_t backColor)
        : m_picture(std::move(picture))
    {
        if (m_picture.type() == gdi::PictureType::Bitmap && !m_picture.image().hasAlphaChannel()) {
            m_bitmap = m_picture.handle();
            const QImage* image = gdi::bitmapImage(m_bitmap);
            m_size = image ? image->size() : m_picture.image().size();
        } else {
            QImage canvas(m_picture.image().size(), QImage::Format_RGB32);
            canvas.fill(bgrToColor(backColor));
            QPainter painter(&canvas);
            painter.drawImage(0, 0, m_picture.image());
            painter.end();
            m_bitmap = gdi::CreateBitmapFromImage(canvas);
            m_ownBitmap = true;
            m_size = canvas.size();
        }
        m_dc = gdi::CreateCompatibleDC(reference);
        m_saved = gdi::SelectObject(m_dc, m_bitmap);
    }
    ~LoadedPicture()
    {
        if (m_dc) {
            gdi::SelectObject(m_dc, m_saved);
            gdi::DeleteDC(m_dc);
        }
        if (m_ownBitmap)
            gdi::DeleteObject(m_bitmap);
    }
    LoadedPicture(const LoadedPicture&) = delete;
    LoadedPicture& operator=(const LoadedPicture&) = delete;

    gdi::HDC dc() const { return m_dc; }
    QSize decodedSize() const { return m_size; }

private:
    gdi::Picture m_picture;
    gdi::HBITMAP m_bitmap = 0;
    bool m_ownBitmap = false;
    gdi::HDC m_dc = 0;
    gdi::HGDIOBJ m_saved = 0;
    QSize m_size;
};

} // namespace

ComposedPicture composePicture(
    gdi::HDC canvas, int W, int H, const QString& path, gdi::HDC reference, std::int32_t backColor)
{
    ComposedPicture result;
    // Pictures larger than the screen are shown scaled, so they are decoded only
    // as large as the longer screen side needs (JPEG at reduced DCT scale).
    const int longer = std::max(W, H);
    std::optional<gdi::Picture> picture = gdi::loadPicture(path, QSize(longer, longer));
    if (!picture) {
        qCDebug(lcSlideshow) << "not a picture, the step shows an empty screen:" << path;
        return result;
    }
    result.loaded = true;
    result.PicW = picture->width();
    result.PicH = picture->height();
    const Placement place = placePicture(W, H, result.PicW, result.PicH);
    const LoadedPicture Pic_D(std::move(*picture), reference, backColor);
    if (!place.scaled) {
        gdi::BitBlt(canvas, place.x, place.y, place.w, place.h, Pic_D.dc(), 0, 0, gdi::SRCCOPY);
    } else {
        gdi::SetStretchBltMode(canvas, gdi::COLORONCOLOR);
        const QSize source = Pic_D.decodedSize();
        gdi::StretchBlt(canvas, place.x, place.y, place.w, place.h, Pic_D.dc(), 0, 0,
            source.width(), source.height(), gdi::SRCCOPY);
    }
    return result;
}

} // namespace karumia::slideshow
