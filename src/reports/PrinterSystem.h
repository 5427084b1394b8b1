#pragma once
// The printers the operating system offers (CUPS), as printing needs them:
// their names, a printer object for one job, and what state a printer is in.
// Tests put printers of their own in its place that write PDF files.
//
// Main thread only.

#include <QPageLayout>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class QPrinter;

// The state reasons of a printer that printing warns about, as bits.
namespace TPrinterState {
constexpr uint32_t Error = 0x2;
constexpr uint32_t PaperJam = 0x8;
constexpr uint32_t PaperOut = 0x10;
constexpr uint32_t PaperProblem = 0x40;
constexpr uint32_t Offline = 0x80;
constexpr uint32_t OutputBinFull = 0x800;
constexpr uint32_t NotAvailable = 0x1000;
constexpr uint32_t NoToner = 0x40000;
constexpr uint32_t OutOfMemory = 0x200000;
constexpr uint32_t DoorOpen = 0x400000;
} // namespace TPrinterState

class IPrinterSystem {
public:
    virtual ~IPrinterSystem() = default;
    // The installed printers' names, asked afresh on every call.
    virtual QStringList PrinterNames() = 0;
    // A printer object for one job on the printer of exactly that name, set
    // to the printer's own defaults; none when no such printer is installed.
    virtual std::unique_ptr<QPrinter> CreatePrinter(const QString &name) = 0;
    // The printer's state as TPrinterState bits. False, with the reason in
    // `error`, when the state cannot be read.
    virtual bool ReadState(const QString &name, uint32_t &state, QString &error) = 0;
    // The paper of the default printer in that orientation (A4 when there
    // is none): what a preview and a page count use before a printer is
    // chosen.
    virtual QPageLayout DefaultPageLayout(QPageLayout::Orientation orientation) = 0;
};

// The system's printers through Qt's printer list and libcups.
class TCupsPrinterSystem : public IPrinterSystem {
public:
    QStringList PrinterNames() override;
    std::unique_ptr<QPrinter> CreatePrinter(const QString &name) override;
    bool ReadState(const QString &name, uint32_t &state, QString &error) override;
    QPageLayout DefaultPageLayout(QPageLayout::Orientation orientation) override;

    // The TPrinterState bits of CUPS printer-state-reasons keywords (with or
    // without their -report, -warning or -error suffix) and of the
    // printer-state value (5 = stopped counts as offline).
    static uint32_t StateFromReasons(const QStringList &reasons, int printerState);
};
