// SPDX-License-Identifier: MIT
#include "slideshow/step_canvas.h"

#include <algorithm>

#include <QColor>
#include <QImage>
#include <QPainter>

#include "platform/logging.h"
#include "platform/picture/picture.h"
#include "rules/colour.h"
#include "slideshow/slide_rules.h"

namespace karumia::slideshow {

namespace {

// The picture of a step in a memory DC of its own, at the size it was decoded
// at. Icons and pictures with transparent parts (GIF) are laid on the back
// colour first, as a picture box shows them.
class LoadedPicture {
public:
    LoadedPicture(platform::Picture picture, platform::HDC reference, std::int32_t backColor)
        : m_picture(std::move(picture))
    {
        if (m_picture.type() == platform::PictureType::Bitmap
            && !m_picture.image().hasAlphaChannel()) {
            m_bitmap = m_picture.handle();
            const QImage* image = platform::bitmapImage(m_bitmap);
            m_size = image ? image->size() : m_picture.image().size();
        } else {
            QImage canvas(m_picture.image().size(), QImage::Format_RGB32);
            canvas.fill(rules::colorFromBgr(backColor));
            QPainter painter(&canvas);
            painter.drawImage(0, 0, m_picture.image());
            painter.end();
            m_bitmap = platform::CreateBitmapFromImage(canvas);
            m_ownBitmap = true;
            m_size = canvas.size();
        }
        m_dc = platform::CreateCompatibleDC(reference);
        m_saved = platform::SelectObject(m_dc, m_bitmap);
    }
    ~LoadedPicture()
    {
        if (m_dc) {
            platform::SelectObject(m_dc, m_saved);
            platform::DeleteDC(m_dc);
        }
        if (m_ownBitmap)
            platform::DeleteObject(m_bitmap);
    }
    LoadedPicture(const LoadedPicture&) = delete;
    LoadedPicture& operator=(const LoadedPicture&) = delete;

    platform::HDC dc() const { return m_dc; }
    QSize decodedSize() const { return m_size; }

private:
    platform::Picture m_picture;
    platform::HBITMAP m_bitmap = 0;
    bool m_ownBitmap = false;
    platform::HDC m_dc = 0;
    platform::HGDIOBJ m_saved = 0;
    QSize m_size;
};

} // namespace

ComposedPicture composePicture(platform::HDC canvas, int W, int H, const QString& path,
    platform::HDC reference, std::int32_t backColor)
{
    ComposedPicture result;
    // Decoded whole: the stretch below copies pixels without blending, and a
    // reduced decode (a scaled read, a JPEG at reduced DCT scale) blends them
    // first, so fine detail would come out as flat grey.
    std::optional<platform::Picture> picture = platform::loadPicture(path);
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
        platform::BitBlt(
            canvas, place.x, place.y, place.w, place.h, Pic_D.dc(), 0, 0, platform::SRCCOPY);
    } else {
        platform::SetStretchBltMode(canvas, platform::COLORONCOLOR);
        const QSize source = Pic_D.decodedSize();
        platform::StretchBlt(canvas, place.x, place.y, place.w, place.h, Pic_D.dc(), 0, 0,
            source.width(), source.height(), platform::SRCCOPY);
    }
    return result;
}

} // namespace karumia::slideshow
