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

# GCC falls back to parsing the headers without a word when a precompiled
# header does not fit the unit's flags; say so instead, so that a flag that
# differs between a target and the one whose header it reuses shows up.
set(QOR_PCH_CHECK $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Winvalid-pch>)
