#include "ui/Theme.h"

namespace brevant {

const QString& ToolStyleSheet()
{
    static const QString sheet = QStringLiteral(R"(
#TPluginTestForm, QDialog { background: #eef2f7; }
QTabWidget::pane { border: 1px solid #b7c6d9; background: #f7f9fc; }
QTabBar::tab { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f4f7fb, stop:1 #dbe4ef);
  border: 1px solid #b7c6d9; border-bottom: none; padding: 5px 9px; margin-right: 1px; color: #1b2f4a; }
QTabBar::tab:selected { background: #f7f9fc; font-weight: bold; }
CaptionTabWidget > QTabBar { font-size: 8pt; }
CaptionTabWidget > QTabBar::tab { padding: 5px 4px; margin-right: -1px; }
QTabBar::tab:hover:!selected { background: #e8eff8; }
QPushButton { padding: 3px 12px; border: 1px solid #7a9cc6; border-radius: 4px; color: #1b2f4a;
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #dae5f2); }
QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f3f8ff, stop:1 #c7d9ef); }
QPushButton:pressed { background: #bcd0ea; }
QPushButton:focus { border-color: #2b588f; }
QPushButton:disabled { color: #9aa7b5; border-color: #c8d3e0; background: #f1f4f8; }
QPushButton#btnPerformSearch { font-weight: bold; font-size: 11pt; color: white; border-color: #1f4470;
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #5a8fcc, stop:1 #2b588f); }
QPushButton#btnPerformSearch:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #6a9fdc, stop:1 #356aa8); }
QLineEdit { border: 1px solid #a9bbd1; border-radius: 3px; padding: 2px 5px; background: white; }
QLineEdit:focus { border-color: #3c6fad; }
QLineEdit:disabled { background: #eef1f5; color: #8a95a3; }
QLineEdit[echoMode="2"] { lineedit-password-character: 42; }
QGroupBox { border: 1px solid #c3d0e0; border-radius: 5px; margin-top: 12px; background: #f8fafc; }
QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; color: #22436b; font-weight: bold; }
QGroupBox[flat="true"] { border: none; margin-top: 0; background: transparent; }
CaptionPanel { background: #f8fafc; }
QTableView { background: white; alternate-background-color: #f3f6fa; gridline-color: #dde4ee;
  border: 1px solid #b7c6d9; selection-background-color: #3c6fad; selection-color: white; }
QHeaderView::section { background: #e3eaf3; border: none; border-right: 1px solid #c3d0e0;
  border-bottom: 1px solid #c3d0e0; padding: 4px; color: #22436b; }
QProgressBar { border: 1px solid #a9bbd1; border-radius: 3px; background: white; }
QProgressBar::chunk { background: #4a7ebb; }
QPlainTextEdit#mmoMessage { background: transparent; }
)");
    return sheet;
}

} // namespace brevant
