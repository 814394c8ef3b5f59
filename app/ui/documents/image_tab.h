#pragma once
// The image tab: one picture in memory, zoomed, turned, mirrored, cropped,
// resized and drawn on with a round pen, with an undo of whole images, and
// saved in the format its file name's extension names. The picture stays in
// the pixel format it was decoded in (16 bits a channel stay so) until an edit
// needs another; a save keeps the file's metadata and colour profile where the
// format holds them, and asks first, naming it, before anything else is lost.
#include "ui/documents/doc_tab.h"
#include "base/documents/image_meta.h"
#include <QByteArray>
#include <QColor>
#include <QDialog>
#include <QImage>
#include <QList>
#include <QStringList>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;
class ImageEditTab;

// The drawing surface: exactly as large as the zoomed picture; paints the tab's
// image and draws on it with the pen.
class ImageCanvas : public QWidget {
    Q_OBJECT
public:
    explicit ImageCanvas(ImageEditTab *tab);

    QSize sizeHint() const override;
    // A widget point in image pixels, each coordinate cut towards zero.
    QPoint _to_img(const QPointF &point) const;

    double zoom = 1.0;
    std::optional<QRect> sel;          // in image pixels
    std::optional<QPoint> drag_start;  // in image pixels
    std::optional<QPoint> last;        // the pen's last point

signals:
    // A pen stroke has ended.
    void changed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void _draw_to(const QPoint &point);
    ImageEditTab *m_tab = nullptr;
};

// Asks for a new width and height, optionally keeping the aspect ratio.
class ResizeDialog : public QDialog {
    Q_OBJECT
public:
    ResizeDialog(int w, int h, QWidget *parent = nullptr);

    double ratio;
    QSpinBox *w = nullptr;
    QSpinBox *h = nullptr;
    QCheckBox *keep = nullptr;
    QPushButton *b_cancel = nullptr;
    QPushButton *b_apply = nullptr;

private:
    void widthChanged(int value);
    void heightChanged(int value);
};

class ImageEditTab : public FileTab {
    Q_OBJECT
public:
    static inline const QString SAVE_FILTER =
        QStringLiteral("PNG (*.png);;JPEG (*.jpg *.jpeg);;BMP (*.bmp);;WebP (*.webp);;모든 파일 (*)");
    static constexpr int UNDO_LIMIT = 20;
    // The largest picture the tab opens, and what its undo copies may take
    // together (at least one step is always kept).
    static constexpr qint64 MAX_PIXELS = 100'000'000;
    static constexpr qint64 UNDO_BYTES = 1024ll * 1024 * 1024;
    // The side an .ico file can hold.
    static constexpr int ICO_MAX = 256;
    static constexpr double ZOOM_MIN = 0.05, ZOOM_MAX = 16.0, ZOOM_STEP = 1.25;

    // Reads the file at once; an unreadable image throws FileError.
    explicit ImageEditTab(const QString &path, QWidget *parent = nullptr);

    void load() override;
    // Throws FileError for a .gif target (unless the picture is unedited) or a writer failure, before the target is
    // touched; SaveCancelled when the user declines an .ico save that shrinks the picture.
    void save(const QString &path = QString()) override;
    QString save_filter() const override { return SAVE_FILTER; }
    QImage image() const override { return m_image; }
    void apply_theme() override;

    // The picture the canvas paints and the pen draws on.
    QImage &picture() { return m_image; }
    const QList<QImage> &undo_stack() const { return m_undo; }
    double zoom() const { return canvas->zoom; }

    void set_zoom(double z);
    void fit();
    void update_info();
    void push_undo();
    void undo();
    void crop();
    void resize_image();
    // A new picture as one undo step; a null one (the transform ran out of memory)
    // leaves everything as it was and says so. Returns whether it was taken.
    bool _replace(const QImage &next);
    void _transform(int degrees);
    void _mirror(bool horizontal);
    void _pen_toggled(bool on);
    void _pick_color();
    // Tells the user that the picture could not be changed for lack of memory.
    void _out_of_memory();
    // A copy of the picture the pen can draw on in colour: grey, palette and
    // one-bit pictures become colour pictures of their depth; none when memory runs out.
    QImage paintable_copy() const;
    // What saving the picture as `format` over the tab's file cannot keep of what
    // the file holds, one line each, for the question before the save.
    // `written`, when given, is what the new bytes carry.
    QStringList save_losses(const QImage &picture, const QByteArray &format, bool carried, const QString &carryError,
                            const image_meta::Info *written = nullptr) const;

    QString tool = QStringLiteral("select");
    QColor pen_color = QColor(QStringLiteral("#E11D48"));
    QSpinBox *pen_width = nullptr;
    QPushButton *b_pen = nullptr;
    QPushButton *b_color = nullptr;
    QLabel *info = nullptr;
    QScrollArea *scroll = nullptr;
    ImageCanvas *canvas = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void paintColorButton();

    QImage m_image = QImage(1, 1, QImage::Format_ARGB32);
    QList<QImage> m_undo;
    bool m_fitted = false;
    // The encoded bytes the picture came from (the file at load, or the last save),
    // their format and the picture they decode to: saving that very picture in that
    // format again copies the bytes instead of encoding anew.
    struct Source {
        QByteArray bytes;
        QByteArray format;
        qint64 key = 0;
        image_meta::Info info;  // what the bytes carry beside the pixels
        bool deep = false;      // they hold 16 bits a channel
        bool alpha = false;     // they hold an alpha channel
    };
    std::optional<Source> m_source;
};
