#pragma once
// Printers for tests: each named printer writes every job to a PDF file of
// its own in a folder (<folder>/<name>-<job>.pdf), and its state can be set.
// A printer can be taken away between calls, as a printer removed from the
// system while a dialog is open.

#include "reports/PrinterSystem.h"

#include <QDir>
#include <QMap>
#include <QPageSize>
#include <QPrinter>
#include <QStringList>

#include <memory>

class TPdfPrinterSystem : public IPrinterSystem {
public:
    explicit TPdfPrinterSystem(QString folder, QStringList names = {QStringLiteral("Office")})
        : m_folder(std::move(folder)), m_names(std::move(names)) {}

    QStringList PrinterNames() override { return m_names; }

    std::unique_ptr<QPrinter> CreatePrinter(const QString &name) override {
        if (!m_names.contains(name))
            return nullptr;
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setPageSize(QPageSize(QPageSize::A4));
        const int job = ++m_jobs[name];
        const QString file = QDir(m_folder).filePath(name + QLatin1Char('-') + QString::number(job) + QStringLiteral(".pdf"));
        printer->setOutputFileName(file);
        m_files.append(file);
        return printer;
    }

    bool ReadState(const QString &name, uint32_t &state, QString &error) override {
        if (m_unreadable.contains(name)) {
            error = QStringLiteral("the printer cannot be asked for its state");
            return false;
        }
        state = m_states.value(name, 0);
        return true;
    }

    QPageLayout DefaultPageLayout(QPageLayout::Orientation orientation) override {
        return QPageLayout(QPageSize(QPageSize::A4), orientation, QMarginsF());
    }

    // ---- test controls ----
    void Remove(const QString &name) { m_names.removeAll(name); }
    void Add(const QString &name) { m_names.append(name); }
    void SetState(const QString &name, uint32_t state) { m_states[name] = state; }
    void SetUnreadable(const QString &name) { m_unreadable.append(name); }
    // Every PDF file a job was started for, in order.
    const QStringList &Files() const { return m_files; }
    const QString &Folder() const { return m_folder; }

private:
    QString m_folder;
    QStringList m_names;
    QMap<QString, uint32_t> m_states;
    QStringList m_unreadable;
    QMap<QString, int> m_jobs;
    QStringList m_files;
};
