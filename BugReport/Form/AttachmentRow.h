#pragma once

#include "Form/ReportPalette.h"

#include <QFrame>
#include <QString>
#include <functional>

namespace bravik {

// One chosen file in the report form: its kind's icon, its name (cut in the middle when long),
// its size when it can be read, and "×", which removes it.
class AttachmentRow : public QFrame {
    Q_OBJECT

public:
    AttachmentRow(const QString& path, const ReportPalette& palette,
                  std::function<void(const QString&)> remove, QWidget* parent = nullptr);
};

} // namespace bravik
