# The standard-library and Qt headers that most units include, compiled once
# per target group instead of once per unit: a unit of this project spends
# most of its compile time parsing them. Only system headers go in here, so a
# change to a project header never rebuilds a precompiled header, and every
# unit still includes what it uses itself.

set(QOR_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <exception>
  <functional> <initializer_list> <limits> <map> <memory> <mutex> <optional>
  <set> <stdexcept> <string> <type_traits> <utility> <vector>)

set(QOR_PCH_QT
  <QByteArray> <QCoreApplication> <QDate> <QDateTime> <QDir> <QElapsedTimer>
  <QEvent> <QFile> <QFileInfo> <QHash> <QList> <QObject> <QPointer>
  <QRegularExpression> <QSet> <QString> <QStringList> <QTime> <QTimer>
  <QVariant>
  <QColor> <QIcon> <QKeyEvent> <QMouseEvent> <QPainter> <QPixmap>
  <QAction> <QApplication> <QCheckBox> <QComboBox> <QDialog> <QDoubleSpinBox>
  <QFileDialog> <QGridLayout> <QGroupBox> <QHBoxLayout> <QHeaderView>
  <QItemSelectionModel> <QLabel> <QLineEdit> <QListWidget> <QMenu>
  <QPlainTextEdit> <QProgressBar> <QPushButton> <QRadioButton> <QSpinBox>
  <QSplitter> <QStackedWidget> <QStyle> <QTabWidget> <QTableView> <QTimeEdit>
  <QToolButton> <QTreeWidget> <QVBoxLayout> <QWidget>)

# What the tests add: GoogleTest and the Qt headers of their fixtures.
set(QOR_PCH_TESTS
  <deque> <random> <thread> <tuple>
  <QDirIterator> <QMdiArea> <QMdiSubWindow> <QProcess> <QStandardPaths>
  <QTemporaryDir>
  <gtest/gtest.h>)

# CMake compiles every unit that uses a precompiled header with
# -Winvalid-pch, so a unit whose flags stop fitting its header (a flag that
# differs between a target and the one whose header it reuses) says so
# instead of quietly parsing the headers again.
