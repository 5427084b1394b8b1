#pragma once
// A simulated Ha-VIS RFID reader on 127.0.0.1: it answers every command
// frame with a frame of the same command, reports its operating mode in the
// answer to the reader query (0x76), and answers an inventory (0xB0) with the
// tags the test put in the field for the next inventory, or with "no tag".

#include "decoders/HaVisRfidProtocol.h"

#include "SimulatorKit.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <mutex>

class THaVisRfidSimulator {
public:
    static constexpr uint8_t NoTagStatus = 0x01;

    THaVisRfidSimulator() {
        device.AddResponder([this](QByteArray &pending) { return Respond(pending); });
    }

    // An answer frame: command, status, data, with its CRC.
    static QByteArray Answer(uint8_t command, uint8_t status, const QByteArray &data = QByteArray()) {
        QByteArray body;
        body.append(char(status));
        body.append(data);
        return HaVisFrame(command, body);
    }
    // An inventory answer with status 0 and one record per identifier.
    static QByteArray InventoryAnswer(const QList<QByteArray> &ids) {
        QByteArray data;
        data.append(char(ids.size()));
        for (const QByteArray &id : ids) {
            data.append("\x00\x00", 2);
            data.append(char(id.size()));
            data.append(id);
        }
        return Answer(0xB0, 0x00, data);
    }

    // The mode the reader reports to the query (1: the one configured for).
    void SetMode(uint8_t mode) { m_mode = mode; }
    // Whether the reader answers at all.
    void SetSilent(bool silent) { m_silent = silent; }
    // The tags the next inventory reports.
    void PutTags(const QList<QByteArray> &ids) {
        std::lock_guard guard(m_lock);
        m_tags.append(ids);
    }
    bool TagsTaken() const {
        std::lock_guard guard(m_lock);
        return m_tags.isEmpty();
    }
    // The commands received so far, each as a whole frame.
    QList<QByteArray> Commands() const {
        std::lock_guard guard(m_lock);
        return m_commands;
    }
    // The configuration commands received (all but the inventories).
    QList<QByteArray> ConfigurationCommands() const {
        QList<QByteArray> result;
        for (const QByteArray &command : Commands()) {
            if (command != HaVisInventoryCommand())
                result.append(command);
        }
        return result;
    }
    int Inventories() const { return int(Commands().size() - ConfigurationCommands().size()); }

    TTcpSimulator device;

private:
    QByteArray Respond(QByteArray &pending) {
        QByteArray out;
        for (;;) {
            if (pending.isEmpty())
                break;
            // The first command is a short frame: its length as one byte.
            const bool shortFrame = uint8_t(pending[0]) != 0x02;
            if (!shortFrame && pending.size() < 3)
                break;
            const int length =
                shortFrame ? uint8_t(pending[0]) : (uint8_t(pending[1]) << 8 | uint8_t(pending[2]));
            if (length < 4) {
                pending.remove(0, 1);
                continue;
            }
            if (pending.size() < length)
                break;
            const QByteArray command = pending.left(length);
            pending.remove(0, length);
            const uint8_t code = uint8_t(command[shortFrame ? 2 : 4]);
            QList<QByteArray> tags;
            {
                std::lock_guard guard(m_lock);
                m_commands.append(command);
                if (code == 0xB0) {
                    tags = m_tags;
                    m_tags.clear();
                }
            }
            if (m_silent)
                continue;
            if (code == 0x76)
                out += Answer(code, 0x00, QByteArray(1, char(m_mode.load())));
            else if (code == 0xB0)
                out += tags.isEmpty() ? Answer(code, NoTagStatus) : InventoryAnswer(tags);
            else
                out += Answer(code, 0x00);
        }
        return out;
    }

    std::atomic<uint8_t> m_mode = 1;
    std::atomic<bool> m_silent = false;
    mutable std::mutex m_lock;
    QList<QByteArray> m_tags;      // guarded by m_lock
    QList<QByteArray> m_commands;  // guarded by m_lock
};
