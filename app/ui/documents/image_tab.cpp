#include "ui/documents/image_tab.h"
#include "ui/documents/doc_progress.h"
#include "ui/common/flow_row.h"
#include "base/documents/doc_save.h"
#include "base/platform/paths.h"
#include "ui/common/prompts.h"
#include "ui/theme/theme.h"
#include <QBuffer>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <new>

using doc_tabs::_btn;

namespace {

const QString kReadFailed = QStringLiteral("이미지를 읽을 수 없습니다");
const QString kWriteFailed = QStringLiteral("이미지를 저장하지 못했습니다");
const QString kGifRefused = QStringLiteral("GIF는 저장을 지원하지 않습니다. '다른 이름'으로 PNG 등으로 저장하세요.");

// What a save under `ext` writes: the writer's format name and quality, and
// whether the alpha channel goes first.
struct SaveFormat {
    QByteArray name;
    int quality = -1;
    bool opaque = false;
};

// The writer's quality that makes its WebP lossless.
constexpr int WEBP_LOSSLESS = 100;

bool is_deep(const QImage &img) { return img.depth() == 64 || img.format() == QImage::Format_Grayscale16; }

// Whether any pixel is less than opaque.
bool has_transparency(const QImage &img)
{
    if (!img.hasAlphaChannel()) return false;
    const QImage alpha = img.convertToFormat(QImage::Format_Alpha8);
    for (int y = 0; y < alpha.height(); ++y) {
        const uchar *line = alpha.constScanLine(y);
        if (std::any_of(line, line + alpha.width(), [](uchar a) { return a < 255; })) return true;
    }
    return false;
}

// A picture read as stored, turned as its orientation tag says. The reader's own
// turning forgets the colour profile, so it is done here.
QImage upright(const QImage &img, QImageIOHandler::Transformations t)
{
    using H = QImageIOHandler;
    if (t == H::TransformationNone) return img;
    QImage out;
    if (t == H::TransformationRotate270) {
        out = img.transformed(QTransform().rotate(270));
    } else {
        out = img.mirrored(t & H::TransformationMirror, t & H::TransformationFlip);
        if (t & H::TransformationRotate90) out = out.transformed(QTransform().rotate(90));
    }
    if (!out.isNull()) out.setColorSpace(img.colorSpace());
    return out;
}

// The name a question calls a written format by.
QString format_label(const QByteArray &format)
{
    if (format == "webp") return QStringLiteral("WebP");
    return QString::fromLatin1(format).toUpper();
}

// The picture as the writer gets it: without the text keys that are metadata
// blocks of their own (written by the metadata step, never twice nor as a
// JPEG comment). Shares `img`'s pixels, so it lives no longer than `img`.
QImage without_metadata_text(const QImage &img)
{
    const QStringList keys = img.textKeys();
    if (std::none_of(keys.cbegin(), keys.cend(), image_meta::is_metadata_text)) return img;
    QImage out(img.constBits(), img.width(), img.height(), img.bytesPerLine(), img.format());
    out.setColorTable(img.colorTable());
    out.setColorSpace(img.colorSpace());
    out.setDotsPerMeterX(img.dotsPerMeterX());
    out.setDotsPerMeterY(img.dotsPerMeterY());
    out.setOffset(img.offset());
    for (const QString &k : keys)
        if (!image_meta::is_metadata_text(k)) out.setText(k, img.text(k));
    return out;
}

SaveFormat save_format(const QString &ext)
{
    if (ext == u".jpg" || ext == u".jpeg" || ext == u".jfif") return {"jpeg", 95, true};
    if (ext == u".tif" || ext == u".tiff") return {"tiff"};
    // .png, .bmp, .webp name their own format; any other extension is left to the
    // writer, which refuses one it does not know (and a name without any).
    return {ext.mid(1).toLatin1()};
}

// The encoded bytes of `img`, or none when the writer fails (or memory runs out).
std::optional<QByteArray> encode(const QImage &img, const SaveFormat &fmt)
{
    if (fmt.name.isEmpty()) return std::nullopt;
    try {
        // A JPEG holds no alpha: the picture goes as 32-bit RGB, a grey one as it is.
        const bool asIs = !fmt.opaque || img.format() == QImage::Format_Grayscale8;
        const QImage out = without_metadata_text(asIs ? img : img.convertToFormat(QImage::Format_RGB32));
        if (out.isNull()) return std::nullopt;
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        QImageWriter writer(&buf, fmt.name);
        writer.setQuality(fmt.quality);
        if (!writer.write(out)) return std::nullopt;
        return bytes;
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }
}

// A transform's result; a null image when it ran out of memory.
QImage attempt(const std::function<QImage()> &make)
{
    try {
        return make();
    } catch (const std::bad_alloc &) {
        return {};
    }
}

QString megapixels(qint64 pixels) { return QString::number(pixels / 1e6, 'f', pixels % 1'000'000 ? 1 : 0); }

// A picture beyond what the tab can hold and edit.
[[noreturn]] void too_large(const QString &path, QSize size)
{
    throw FileError(QStringLiteral("이미지가 너무 큽니다: %1 × %2 px (%3 MP). 이 편집기는 %4 MP까지 엽니다.\n%5")
                        .arg(size.width())
                        .arg(size.height())
                        .arg(megapixels(qint64(size.width()) * size.height()))
                        .arg(ImageEditTab::MAX_PIXELS / 1'000'000)
                        .arg(path));
}

bool beyond_limit(QSize size)
{
    return size.isValid() && qint64(size.width()) * size.height() > ImageEditTab::MAX_PIXELS;
}

// Decoding, turning or encoding a picture this large takes the interface
// thread for a noticeable time; such work goes to a worker.
constexpr qint64 kBusyPixels = 12'000'000;
bool busy_size(QSize size) { return size.isValid() && qint64(size.width()) * size.height() > kBusyPixels; }

// Runs `work` here, or with `big` on a worker behind the pane's progress
// dialog saying `label` (the windows keep drawing); rethrows what it threw.
void heavy(bool big, const QString &label, const std::function<void()> &work)
{
    doc_tabs::run_big_with_progress(big, QStringLiteral("이미지 편집"), label, work);
}

// The status line of the tool row: it asks for room for its whole text but makes
// do with less (elided, the whole text in its tip), so a longer text never widens
// the tool row, which would wrap it onto a further line and push the canvas down.
class StatusLabel : public QLabel {
public:
    using QLabel::QLabel;

    QSize minimumSizeHint() const override
    {
        QSize s = QLabel::minimumSizeHint();
        s.setWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000 × 0000 px…")) + contentsMargins().left()
                   + contentsMargins().right());
        return s.boundedTo(QLabel::sizeHint());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QRect r = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
        setToolTip(shown == text() ? QString() : text());
        style()->drawItemText(&p, r, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
    }
};

}  // namespace

// ---- canvas

ImageCanvas::ImageCanvas(ImageEditTab *tab) : QWidget(tab), m_tab(tab) { setMouseTracking(true); }

QSize ImageCanvas::sizeHint() const
{
    const QImage &img = m_tab->picture();
    return {int(img.width() * zoom), int(img.height() * zoom)};
}

QPoint ImageCanvas::_to_img(const QPointF &point) const { return {int(point.x() / zoom), int(point.y() / zoom)}; }

void ImageCanvas::paintEvent(QPaintEvent *)
{
    const QImage &img = m_tab->picture();
    const QRectF target(0, 0, img.width() * zoom, img.height() * zoom);
    QPainter p(this);
    // Transparent pixels show the sparse dots underneath.
    p.fillRect(target, QBrush(theme::c(QStringLiteral("surface_3")), Qt::Dense6Pattern));
    // Enlarged pixels stay sharp; only a reduced view is smoothed.
    p.setRenderHint(QPainter::SmoothPixmapTransform, zoom < 1.0);
    p.drawImage(target, img);
    if (sel && !sel->isEmpty()) {
        const QRectF r(sel->x() * zoom, sel->y() * zoom, sel->width() * zoom, sel->height() * zoom);
        QColor fill = theme::c(QStringLiteral("accent"));
        fill.setAlpha(40);
        p.fillRect(r, fill);
        p.setPen(QPen(theme::c(QStringLiteral("accent")), 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
    }
}

void ImageCanvas::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return;
    const QPoint pt = _to_img(event->position());
    if (m_tab->tool == u"pen") {
        // Detach before drawing: running out of memory here leaves the picture whole.
        const QImage work = m_tab->paintable_copy();
        if (work.isNull()) {
            m_tab->_out_of_memory();
            return;
        }
        m_tab->push_undo();
        m_tab->picture() = work;
        last = pt;
        _draw_to(pt);
    } else {
        drag_start = pt;
        sel = QRect(pt, QSize(1, 1));
    }
    update();
}

void ImageCanvas::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton)) return;
    const QPoint pt = _to_img(event->position());
    if (m_tab->tool == u"pen" && last) {
        _draw_to(pt);
    } else if (drag_start) {
        sel = QRect(*drag_start, pt).normalized() & m_tab->picture().rect();
        m_tab->update_info();
        update();
    }
}

void ImageCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return;
    const bool stroke = last.has_value();
    last.reset();
    drag_start.reset();
    if (sel && (sel->width() < 3 || sel->height() < 3)) sel.reset();
    if (stroke) emit changed();
    m_tab->update_info();
    update();
}

void ImageCanvas::_draw_to(const QPoint &point)
{
    {
        QPainter p(&m_tab->picture());
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(m_tab->pen_color, m_tab->pen_width->value(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Pixel centres, so that a thin pen covers the pixels it passes over.
        const QPointF half(0.5, 0.5);
        const QPointF from = QPointF(last.value_or(point)) + half, to = QPointF(point) + half;
        if (from == to) p.drawPoint(to);
        else p.drawLine(from, to);
        // Only the stroke's neighbourhood is painted again, not the whole picture.
        const qreal pad = p.pen().widthF() / 2 + 2;
        const QRectF seg = QRectF(from, to).normalized().adjusted(-pad, -pad, pad, pad);
        update(QRectF(seg.topLeft() * zoom, seg.bottomRight() * zoom).toAlignedRect());
    }
    last = point;
}

// ---- resize dialog

ResizeDialog::ResizeDialog(int width, int height, QWidget *parent)
    : QDialog(parent), ratio(height == 0 ? 1.0 : double(width) / height)
{
    setWindowTitle(QStringLiteral("크기 조절"));
    w = new QSpinBox(this);
    h = new QSpinBox(this);
    for (QSpinBox *box : {w, h}) box->setRange(1, 20000);
    w->setValue(width);
    h->setValue(height);
    keep = new QCheckBox(QStringLiteral("비율 유지"), this);
    keep->setChecked(true);

    auto *form = new QFormLayout(this);
    form->addRow(QStringLiteral("너비(px)"), w);
    form->addRow(QStringLiteral("높이(px)"), h);
    form->addRow(keep);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    b_cancel = new QPushButton(QStringLiteral("취소"), this);
    b_apply = new QPushButton(QStringLiteral("적용"), this);
    b_apply->setObjectName(QStringLiteral("Primary"));
    b_apply->setDefault(true);
    buttons->addWidget(b_cancel);
    buttons->addWidget(b_apply);
    form->addRow(buttons);

    connect(b_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(b_apply, &QPushButton::clicked, this, &QDialog::accept);
    connect(w, &QSpinBox::valueChanged, this, &ResizeDialog::widthChanged);
    connect(h, &QSpinBox::valueChanged, this, &ResizeDialog::heightChanged);
}

void ResizeDialog::widthChanged(int value)
{
    if (!keep->isChecked()) return;
    const QSignalBlocker quiet(h);
    h->setValue(std::max(1, int(std::nearbyint(value / ratio))));
}

void ResizeDialog::heightChanged(int value)
{
    if (!keep->isChecked()) return;
    const QSignalBlocker quiet(w);
    w->setValue(std::max(1, int(std::nearbyint(value * ratio))));
}

// ---- tab

ImageEditTab::ImageEditTab(const QString &path, QWidget *parent) : FileTab(path, parent)
{
    m_image.fill(Qt::transparent);
    QVBoxLayout *lay = doc_tabs::_layout(this);

    // The tool row wraps onto a second line in a narrow pane rather than scrolling.
    const flow_row::WrapBar bar = flow_row::wrap_bar(this);
    auto add = [&](const QString &text, const QString &tip, std::function<void()> slot) {
        bar.row->addWidget(_btn(text, tip, [slot](bool) { slot(); }));
    };
    add(QStringLiteral("맞춤"), QStringLiteral("창에 맞추기"), [this] { fit(); });
    add(QStringLiteral("100%"), QStringLiteral("원본 크기"), [this] { set_zoom(1.0); });
    add(QStringLiteral("\uFF0B"), QStringLiteral("확대"), [this] { set_zoom(zoom() * ZOOM_STEP); });
    add(QStringLiteral("\uFF0D"), QStringLiteral("축소"), [this] { set_zoom(zoom() / ZOOM_STEP); });
    bar.row->addSpacing(8);
    add(QStringLiteral("⟲"), QStringLiteral("왼쪽으로 회전"), [this] { _transform(-90); });
    add(QStringLiteral("⟳"), QStringLiteral("오른쪽으로 회전"), [this] { _transform(90); });
    add(QStringLiteral("⇋"), QStringLiteral("좌우 반전"), [this] { _mirror(true); });
    add(QStringLiteral("⇵"), QStringLiteral("상하 반전"), [this] { _mirror(false); });
    add(QStringLiteral("✂ 자르기"), QStringLiteral("드래그로 영역을 선택한 뒤 자르기"), [this] { crop(); });
    add(QStringLiteral("크기"), QStringLiteral("크기 조절"), [this] { resize_image(); });
    bar.row->addSpacing(8);
    b_pen = _btn(
        QStringLiteral("🖊 펜"), QStringLiteral("펜으로 그리기 (끄면 영역 선택)"),
        [this](bool on) { _pen_toggled(on); }, true);
    bar.row->addWidget(b_pen);
    b_color = new QPushButton(this);
    b_color->setObjectName(QStringLiteral("ToolBtn"));
    b_color->setFixedWidth(28);
    b_color->setToolTip(QStringLiteral("펜 색상"));
    b_color->setCursor(Qt::PointingHandCursor);
    connect(b_color, &QPushButton::clicked, this, [this] { _pick_color(); });
    bar.row->addWidget(b_color);
    pen_width = new QSpinBox(this);
    pen_width->setRange(1, 80);
    pen_width->setSuffix(QStringLiteral(" px"));
    pen_width->setValue(4);
    pen_width->setToolTip(QStringLiteral("펜 굵기"));
    bar.row->addWidget(pen_width);
    add(QStringLiteral("↶ 실행 취소"), QStringLiteral("실행 취소 (Ctrl+Z)"), [this] { undo(); });
    bar.row->addStretch(1);
    info = new StatusLabel(this);
    info->setObjectName(QStringLiteral("PaneSub"));
    info->setTextFormat(Qt::PlainText);
    bar.row->addWidget(info);
    lay->addWidget(bar.frame);

    scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("ImageScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setAlignment(Qt::AlignCenter);
    scroll->setWidgetResizable(false);
    canvas = new ImageCanvas(this);
    scroll->setWidget(canvas);
    lay->addWidget(scroll, 1);

    auto *undoKey = new QShortcut(QKeySequence::Undo, this);
    undoKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(undoKey, &QShortcut::activated, this, &ImageEditTab::undo);

    connect(canvas, &ImageCanvas::changed, this, [this] { set_dirty(); });
    paintColorButton();
    load();
}

void ImageEditTab::paintColorButton()
{
    b_color->setStyleSheet(QStringLiteral("background: %1; border: 1px solid %2;")
                               .arg(pen_color.name(), theme::P[QStringLiteral("border_strong")]));
}

void ImageEditTab::load()
{
    // Everything is read before anything changes, so a failed reload leaves the tab as it was.
    QFile f(path());
    if (!f.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("%1: %2 (%3)").arg(kReadFailed, path(), f.errorString()));
    QByteArray bytes = f.readAll();
    f.close();
    QImage img;
    QByteArray format;
    QSize size;
    image_meta::Info info;
    // The header alone says how large the picture is.
    QSize stated;
    {
        QBuffer probe(&bytes);
        probe.open(QIODevice::ReadOnly);
        stated = QImageReader(&probe).size();
    }
    heavy(bytes.size() > QUIET_READ_LIMIT || busy_size(stated),
          QStringLiteral("'%1' 읽는 중…").arg(QFileInfo(path()).fileName()), [&] {
              info = image_meta::inspect(bytes);
              try {
                  QBuffer buf(&bytes);
                  buf.open(QIODevice::ReadOnly);
                  // The format is the one the bytes hold, as viewers decide it: a PNG named
                  // .jpg opens as a PNG. The name is only asked when the content says nothing.
                  for (const QByteArray &hint : {QByteArray(), paths::extension_of(path()).mid(1).toLatin1()}) {
                      buf.seek(0);
                      QImageReader reader(&buf, hint);
                      reader.setDecideFormatFromContent(true);
                      // Qt refuses pictures above 128 MB by default; the tab's own limit is
                      // checked on the size the header gives, before anything is decoded.
                      reader.setAllocationLimit(int(MAX_PIXELS * 8 / (1024 * 1024)) + 64);
                      if (!reader.canRead()) continue;
                      size = reader.size();
                      if (beyond_limit(size)) break;
                      format = reader.format();
                      img = reader.read();
                      // Photos carry their orientation as a tag; show them as every viewer
                      // does, also where the reader reads no tag (a PNG's or a WebP's EXIF).
                      QImageIOHandler::Transformations turn = reader.transformation();
                      if (turn == QImageIOHandler::TransformationNone)
                          turn = image_meta::transformation_of(info.orientation);
                      if (!img.isNull()) img = upright(img, turn);
                      if (!img.isNull()) break;
                  }
                  if (format == "jpg") format = "jpeg";
                  else if (format == "tif") format = "tiff";
                  // The picture stays in the format it was decoded in: a camera's JPEG as
                  // 32-bit RGB at the size a bare decode takes, a 16-bit PNG at 16 bits.
              } catch (const std::bad_alloc &) {
                  img = QImage();
              }
          });
    if (beyond_limit(size)) too_large(path(), size);
    if (beyond_limit(img.size())) too_large(path(), img.size());
    if (img.isNull()) throw FileError(QStringLiteral("%1: %2").arg(kReadFailed, path()));

    m_image = img;
    m_undo.clear();
    canvas->sel.reset();
    canvas->drag_start.reset();
    canvas->last.reset();
    m_source = Source{bytes, format, m_image.cacheKey(), info, is_deep(img), img.hasAlphaChannel()};
    set_saved_mtime(file_mtime(path()));
    _dirty = false;
    emit dirtyChanged();
    fit();
}

void ImageEditTab::save(const QString &target_arg)
{
    const QString target = target_arg.isEmpty() ? path() : target_arg;
    const QString ext = paths::extension_of(target);
    const SaveFormat fmt = save_format(ext);
    // An icon holds at most 256 × 256 px: the writer would shrink the picture
    // without a word, so the user is told first and the shrinking is done here.
    QImage picture = m_image;
    if (ext == u".ico" && (m_image.width() > ICO_MAX || m_image.height() > ICO_MAX)) {
        const QSize to = m_image.size().scaled(ICO_MAX, ICO_MAX, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        confirm_save(QStringLiteral("ICO 파일은 %1 × %1 px까지만 담을 수 있어, 그림이 %2 × %3 px에서 %4 × %5 px로 "
                                    "줄어든 채 저장됩니다. 편집 중인 그림은 그대로입니다.\n그래도 저장할까요?")
                         .arg(ICO_MAX)
                         .arg(m_image.width())
                         .arg(m_image.height())
                         .arg(to.width())
                         .arg(to.height()));
        picture = attempt([&] { return m_image.scaled(to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation); });
        if (picture.isNull()) throw FileError(QStringLiteral("%1: %2").arg(kWriteFailed, target));
    }

    // The very picture the bytes decode to, in their own format: copy them, so an
    // unchanged image is never encoded again (no second JPEG loss, tags kept).
    // Over its own file, an unchanged picture is kept as it is even when the name
    // calls another format (a PNG named .jpg): nothing was edited, nothing changes.
    QByteArray bytes;
    QByteArray format = fmt.name;
    const bool ownFile = tab_path_key(target) == tab_path_key(path());
    const bool unchanged = m_source && m_source->key == m_image.cacheKey() && picture.cacheKey() == m_image.cacheKey();
    if (ext == u".gif") {
        // The tab writes no GIF; saving an unedited one over itself has nothing to write.
        if (!unchanged || !ownFile) throw FileError(kGifRefused);
        _after_save(target);
        return;
    }
    if (unchanged && (m_source->format == fmt.name || ownFile)) {
        bytes = m_source->bytes;
        format = m_source->format;
    } else {
        // A lossless WebP stays lossless.
        SaveFormat written = fmt;
        if (fmt.name == "webp" && m_source && m_source->info.lossless) written.quality = WEBP_LOSSLESS;
        std::optional<QByteArray> encoded;
        bool carried = false;
        QString carryError;
        std::optional<image_meta::Info> written_info;
        heavy(busy_size(picture.size()), QStringLiteral("'%1' 저장하는 중…").arg(QFileInfo(target).fileName()), [&] {
            encoded = encode(picture, written);
            if (!encoded) return;
            // The file's metadata goes into the new bytes where the format holds it.
            const image_meta::Holds to = image_meta::holds(fmt.name);
            if (m_source && !fmt.name.isEmpty()) {
                const image_meta::Info &had = m_source->info;
                const bool rawIcc = had.icc && !had.cmyk && !picture.colorSpace().isValid();
                if (to.carry && (had.metadata() || rawIcc)) {
                    try {
                        encoded = image_meta::carry(m_source->bytes, *encoded, fmt.name, picture, rawIcc);
                        carried = true;
                    } catch (const FileError &e) {
                        carryError = e.message();
                    }
                }
            }
            // A file that stated no density gets none: the reader's 96 dpi is no
            // property of the picture.
            if (m_source && m_source->info.no_resolution) encoded = image_meta::without_resolution(*encoded);
            if (ownFile) written_info = image_meta::inspect(*encoded);
        });
        if (!encoded) throw FileError(QStringLiteral("%1: %2").arg(kWriteFailed, target));
        bytes = std::move(*encoded);
        if (ownFile) {
            const QStringList lost = save_losses(picture, fmt.name, carried, carryError, &*written_info);
            if (!lost.isEmpty())
                confirm_save(
                    QStringLiteral(
                        "이대로 저장하면 이 파일에 있던 다음 내용이 빠지거나 바뀝니다.\n%1\n그래도 덮어쓸까요?")
                        .arg(lost.join(u'\n')));
        }
    }
    write_bytes_file(target, bytes);
    const image_meta::Holds to = image_meta::holds(format);
    m_source = Source{bytes,
                      format,
                      picture.cacheKey(),
                      image_meta::inspect(bytes),
                      to.deep && is_deep(picture),
                      to.alpha && picture.hasAlphaChannel()};
    _after_save(target);
}

QStringList ImageEditTab::save_losses(const QImage &picture, const QByteArray &format, bool carried,
                                      const QString &carryError, const image_meta::Info *written) const
{
    QStringList out;
    if (!m_source) return out;
    const Source &src = *m_source;
    const image_meta::Info &had = src.info;
    const image_meta::Holds to = image_meta::holds(format);
    const QString name = format_label(format);
    const auto line = [&out](const QString &text) { out << QStringLiteral("· ") + text; };
    if (had.frames > 1)
        line(QStringLiteral("그림 %1장(움직이는 그림의 프레임, 여러 크기의 아이콘 등) — 보이는 한 장만 저장됩니다")
                 .arg(had.frames));
    if (had.cmyk) {
        line(QStringLiteral("CMYK 색상 — RGB 색상으로 바뀝니다(이 편집기는 CMYK JPEG를 쓰지 못합니다)"));
        if (had.icc) line(QStringLiteral("CMYK 색 프로파일(ICC) — RGB로 바뀐 그림에 맞지 않아 빠집니다"));
    } else if (had.icc) {
        const bool kept = picture.colorSpace().isValid() ? to.icc : carried && to.icc;
        if (!kept)
            line(QStringLiteral("색 프로파일(ICC) — %1 파일에는 담기지 않아 빠지고, 색이 sRGB로 읽힙니다").arg(name));
    }
    const std::pair<bool, const char *> kinds[] = {
        {had.exif && !to.exif, "EXIF 촬영 정보(날짜·카메라·위치 등)"},
        {had.xmp && !to.xmp, "XMP 정보"},
        {had.iptc && !to.iptc, "IPTC 정보(설명·저작권 등)"},
    };
    for (const auto &[lost, what] : kinds)
        if (lost) line(QStringLiteral("%1 — %2 파일에는 담을 수 없어 빠집니다").arg(QString::fromUtf8(what), name));
    if (!carryError.isEmpty() && (had.exif || had.xmp || had.iptc || had.icc))
        line(QStringLiteral("EXIF 등 메타데이터 — 새 파일에 옮기지 못해 빠집니다(%1)").arg(carryError));
    if (src.deep && is_deep(picture) && !to.deep)
        line(QStringLiteral("16비트 색 깊이 — %1 파일은 8비트만 담아 8비트로 줄어듭니다").arg(name));
    if (src.alpha && !to.alpha && has_transparency(picture))
        line(QStringLiteral("투명한 부분 — %1 파일은 투명도를 담지 못해 불투명하게 저장됩니다").arg(name));
    // What the new bytes, as written, no longer carry of the file's own encoding.
    if (written) {
        if (format == "webp" && had.lossless && !written->lossless)
            line(QStringLiteral("무손실 압축 — %1 파일이 손실 압축으로 저장되어 화질이 조금 떨어집니다").arg(name));
        if (format == "jpeg" && had.progressive && !written->progressive)
            line(QStringLiteral("점진적(progressive) JPEG — 기본(baseline) JPEG로 바뀝니다"));
        if (had.png_gamma && !written->png_gamma)
            line(written->png_icc || written->icc ? QStringLiteral(
                     "PNG 감마·원색 정보(gAMA·cHRM) — 'Custom'이라는 이름의 ICC 색 프로파일로 바뀝니다")
                 : format == "png"
                     ? QStringLiteral(
                         "PNG 감마·원색 정보(gAMA·cHRM) — 이 편집기의 PNG 저장은 이 정보를 옮기지 못해 빠집니다")
                     : QStringLiteral("PNG 감마·원색 정보(gAMA·cHRM) — %1 파일에 담기지 않아 빠집니다").arg(name));
        if (format == "png" && had.png_interlaced && !written->png_interlaced)
            line(QStringLiteral("인터레이스(interlaced) PNG — 인터레이스 없는 PNG로 바뀝니다"));
        if (had.png_background && !written->png_background) line(QStringLiteral("PNG 배경색 정보(bKGD) — 빠집니다"));
        if (had.png_time && !written->png_time) line(QStringLiteral("PNG 수정 시각(tIME) — 빠집니다"));
    }
    return out;
}

void ImageEditTab::apply_theme() { canvas->update(); }

void ImageEditTab::showEvent(QShowEvent *event)
{
    FileTab::showEvent(event);
    // The load happened before the viewport had its real size.
    if (!m_fitted) {
        m_fitted = true;
        fit();
    }
}

void ImageEditTab::set_zoom(double z)
{
    canvas->zoom = std::clamp(z, ZOOM_MIN, ZOOM_MAX);
    canvas->resize(canvas->sizeHint());
    canvas->update();
    update_info();
}

void ImageEditTab::fit()
{
    const QSize view = scroll->maximumViewportSize();
    double z = 1.0;
    if (m_image.width() > 0 && view.width() > 50)
        z = std::min({double(view.width()) / m_image.width(), double(view.height()) / m_image.height(), 1.0});
    set_zoom(z);
}

void ImageEditTab::update_info()
{
    QString text =
        QStringLiteral("%1 × %2 px · %3%").arg(m_image.width()).arg(m_image.height()).arg(qRound(canvas->zoom * 100));
    if (canvas->sel && !canvas->sel->isEmpty())
        text += QStringLiteral(" · 선택 %1 × %2").arg(canvas->sel->width()).arg(canvas->sel->height());
    info->setText(text);
}

void ImageEditTab::push_undo()
{
    m_undo.append(m_image);
    // Whole copies of a camera-size photo add up fast: memory bounds the steps too.
    qint64 bytes = 0;
    for (const QImage &img : std::as_const(m_undo)) bytes += img.sizeInBytes();
    while (m_undo.size() > UNDO_LIMIT || (m_undo.size() > 1 && bytes > UNDO_BYTES)) {
        bytes -= m_undo.first().sizeInBytes();
        m_undo.removeFirst();
    }
}

bool ImageEditTab::_replace(const QImage &next_arg)
{
    QImage next = next_arg;
    if (next.isNull()) {
        _out_of_memory();
        return false;
    }
    push_undo();
    m_image = next;
    canvas->sel.reset();
    set_zoom(canvas->zoom);
    set_dirty();
    return true;
}

QImage ImageEditTab::paintable_copy() const
{
    try {
        switch (m_image.format()) {
        case QImage::Format_Grayscale16: return m_image.convertToFormat(QImage::Format_RGBX64);
        case QImage::Format_Mono:
        case QImage::Format_MonoLSB:
        case QImage::Format_Indexed8:
        case QImage::Format_Grayscale8:
        case QImage::Format_Alpha8:
            return m_image.convertToFormat(m_image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        default:
            // Detached before drawing: running out of memory here leaves the picture whole.
            return m_image.copy();
        }
    } catch (const std::bad_alloc &) {
        return {};
    }
}

void ImageEditTab::_out_of_memory()
{
    prompts().notice(this, QMessageBox::Warning, QStringLiteral("이미지 편집"),
                     QStringLiteral("메모리가 부족해 이미지를 바꾸지 못했습니다.\n이미지는 그대로입니다."));
}

void ImageEditTab::_transform(int degrees)
{
    QImage turned;
    heavy(busy_size(m_image.size()), QStringLiteral("그림을 돌리는 중…"), [&] {
        turned = attempt([&] {
            QImage t = m_image.transformed(QTransform().rotate(degrees));
            // A turn forgets the colour space, which mirroring and cutting keep.
            if (!t.isNull()) t.setColorSpace(m_image.colorSpace());
            return t;
        });
    });
    _replace(turned);
}

void ImageEditTab::_mirror(bool horizontal)
{
    QImage mirrored;
    heavy(busy_size(m_image.size()), QStringLiteral("그림을 뒤집는 중…"),
          [&] { mirrored = attempt([&] { return m_image.mirrored(horizontal, !horizontal); }); });
    _replace(mirrored);
}

void ImageEditTab::crop()
{
    const std::optional<QRect> sel = canvas->sel;
    if (!sel || sel->isEmpty()) {
        prompts().notice(
            this, QMessageBox::Information, QStringLiteral("자르기"),
            QStringLiteral("먼저 이미지 위를 드래그해 자를 영역을 선택하세요.\n(펜이 켜져 있으면 끄세요)"));
        return;
    }
    _replace(attempt([&] { return m_image.copy(*sel); }));
}

void ImageEditTab::resize_image()
{
    ResizeDialog dlg(m_image.width(), m_image.height(), this);
    if (prompts().exec(dlg) != QDialog::Accepted) return;
    const QSize size(dlg.w->value(), dlg.h->value());
    if (beyond_limit(size)) {
        prompts().notice(this, QMessageBox::Warning, QStringLiteral("크기 조절"),
                         QStringLiteral("%1 × %2 px (%3 MP)는 너무 큽니다. 이 편집기는 %4 MP까지 다룹니다.")
                             .arg(size.width())
                             .arg(size.height())
                             .arg(megapixels(qint64(size.width()) * size.height()))
                             .arg(MAX_PIXELS / 1'000'000));
        return;
    }
    _replace(attempt([&] { return m_image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation); }));
}

void ImageEditTab::undo()
{
    if (m_undo.isEmpty()) return;
    m_image = m_undo.takeLast();
    // Ctrl+Z in the middle of a stroke ends it: the rest would have no undo step.
    canvas->last.reset();
    canvas->sel.reset();
    set_zoom(canvas->zoom);
    set_dirty();
}

void ImageEditTab::_pen_toggled(bool on)
{
    tool = on ? QStringLiteral("pen") : QStringLiteral("select");
    canvas->sel.reset();
    canvas->setCursor(Qt::CrossCursor);
    update_info();
    canvas->update();
}

void ImageEditTab::_pick_color()
{
    const QColor chosen = prompts().pick_color(this, pen_color, QStringLiteral("펜 색상"));
    if (!chosen.isValid()) return;
    pen_color = chosen;
    paintColorButton();
}
