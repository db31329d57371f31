#pragma once

#include <QFrame>

class QGridLayout;
class QLabel;
class QVBoxLayout;

namespace Orvane {

class ImageInspector;

// What the image chosen for a card holds: its size, the RDB's geometry, a FAT32 badge, the drive,
// the registered filesystems and the Amiga partitions with their free space, filled in as the
// inspector reads them. Read-only; hidden while the inspector shows nothing.
class ImageInspectorView : public QFrame {
    Q_OBJECT
public:
    explicit ImageInspectorView(ImageInspector& inspector, QWidget* parent = nullptr);

    void refresh();
    // The texts of the partition table, one list per row (header first), for tests.
    QList<QStringList> tableTexts() const;

private:
    void clearContents();

    ImageInspector& inspector_;
    QVBoxLayout* contents_;
};

} // namespace Orvane
