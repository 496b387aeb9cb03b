#pragma once

#include <QDialog>

#include "server/InterfaceKind.h"

class QLabel;

/// The about box: the interface's title, the version of this build, the maker's notice and name.
class TAboutForm : public QDialog {
    Q_OBJECT

public:
    explicit TAboutForm(TInterfaceKind kind, QWidget* parent = nullptr);
};
