#pragma once
// Generated heats for the tests of the device-clock rule: cars that cross
// the line, a device whose clock may restart (at any moment, with an outage,
// twice within a minute) or jump ahead, and what the device sends: each
// crossing it saw as a passing with its clock's time, delivered after a
// small delay, some out of order by up to 5 s, and, where asked for, lone
// damaged times and stale passings sent again. The generator keeps the
// record of what it made (the heat time of every crossing, the clock the
// passing was read on, what was damaged or stale); the tests take their
// truth from it.

#include "decoders/DecoderBase.h"

#include <QString>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

struct TClockSent {
    enum TKind { Good, Damaged, Stale };
    QString Tx;
    // The time the device sent, in ms of its clock.
    int64_t DeviceTime = 0;
    // When it reaches the decoder, on the decoder's clock (the heat clock:
    // the heat started at 0).
    int64_t Arrival = 0;
    // The heat time of the crossing it reports (for a stale one: of the
    // crossing it repeats).
    int64_t Crossing = 0;
    TKind Kind = Good;
    // The device clock it was read on: 0 the clock of the race start, each
    // restart or jump the next.
    int Segment = 0;
    // The passing number the device gives it (1, 2, ... per clock).
    uint32_t Number = 0;
};

struct TClockScenarioOptions {
    // Restarts, jumps, damaged and stale passings; without them only delays
    // and passings out of order.
    bool Faults = true;
    // The device clock at the race start: drawn, or 0 for devices whose
    // clock is reset at the start.
    bool ResetAtStart = false;
    // The resolution of the device's times (10 ms for a clock in
    // hundredths).
    int64_t ResolutionMs = 1;
    // Scale of the heat: its length and the number of cars.
    int64_t MinHeatMs = 150'000;
    int64_t MaxHeatMs = 360'000;
    int MaxCars = 5;
};

struct TClockScenario {
    static constexpr int64_t MaxDelayMs = 150;
    static constexpr int64_t OutOfOrderMs = 5'000;
    static constexpr int64_t MaxLapMs = 25'000;

    uint64_t Seed = 0;
    int64_t RaceStartDeviceTime = 0;
    // In the order they arrive.
    std::vector<TClockSent> Sent;
    // Crossings the device missed while it was off.
    int LostWhileOff = 0;
    // The clock changes: heat time, and the fall (negative) or jump of the
    // device's time against the clock before.
    std::vector<std::pair<int64_t, int64_t>> Changes;

    std::string Describe() const {
        std::ostringstream out;
        out << "seed " << Seed << ", race start at device time " << RaceStartDeviceTime << ", " << Sent.size()
            << " passings sent, " << LostWhileOff << " crossings while off; clock changes:";
        for (const auto &[at, by] : Changes)
            out << " at " << at << " by " << by << ";";
        return out.str();
    }

    static TClockScenario Make(uint64_t seed, const TClockScenarioOptions &options) {
        TClockScenario s;
        s.Seed = seed;
        std::mt19937_64 rng(seed * 7919 + 17);
        const auto uniform = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
        const auto chance = [&](double p) { return std::bernoulli_distribution(p)(rng); };
        const auto logUniform = [&](int64_t lo, int64_t hi) {
            const double x = std::uniform_real_distribution<double>(std::log(double(lo)), std::log(double(hi)))(rng);
            return int64_t(std::exp(x));
        };
        const int64_t heat = uniform(options.MinHeatMs, options.MaxHeatMs);

        // The cars' crossings on the heat clock.
        std::vector<std::pair<int64_t, QString>> crossings;
        const int cars = int(uniform(2, options.MaxCars));
        for (int car = 0; car < cars; ++car) {
            const int64_t lap = uniform(9'000, MaxLapMs - 400);
            // Two digits, as the narrowest protocol carries them.
            const QString tx = QString::number(11 + car);
            for (int64_t at = uniform(1'000, 8'000); at < heat; at += lap + uniform(-300, 300))
                crossings.emplace_back(at, tx);
        }
        std::sort(crossings.begin(), crossings.end());

        // The device clock: the race start, then restarts and jumps.
        s.RaceStartDeviceTime = options.ResetAtStart ? 0 : logUniform(3'000, 7'200'000);
        struct TEvent {
            int64_t at;
            int64_t outage;  // restart: off from at for outage ms, then from boot
            int64_t boot;
            int64_t jump;    // jump: the clock moves ahead by jump at at
        };
        std::vector<TEvent> events;
        if (options.Faults) {
            const int restarts = int(uniform(0, 3));
            for (int i = 0; i < restarts; ++i) {
                const int64_t at = uniform(2'000, heat - 10'000);
                events.push_back({at, uniform(500, 20'000), uniform(0, 500), 0});
                // A second restart within a minute.
                if (chance(0.4))
                    events.push_back({at + uniform(5'000, 60'000), uniform(500, 8'000), uniform(0, 500), 0});
            }
            if (chance(0.3))
                events.push_back({uniform(5'000, heat - 10'000), 0, 0, logUniform(10'000, 7'200'000)});
            std::sort(events.begin(), events.end(), [](const TEvent &a, const TEvent &b) { return a.at < b.at; });
            // No event inside an outage, none too close to the one before.
            std::vector<TEvent> kept;
            int64_t freeFrom = 0;
            for (const TEvent &e : events) {
                if (e.at < freeFrom || e.at >= heat)
                    continue;
                kept.push_back(e);
                freeFrom = e.at + e.outage + 3'000;
            }
            events = kept;
        }
        // The clock as pieces: from heat time From it reads Base + (h - From).
        struct TPiece {
            int64_t from;
            int64_t base;
            int64_t offFrom;  // off from here until the next piece (or never)
        };
        std::vector<TPiece> pieces{{0, s.RaceStartDeviceTime, INT64_MAX}};
        for (const TEvent &e : events) {
            TPiece &last = pieces.back();
            const int64_t before = last.base + (e.at - last.from);
            if (e.jump > 0) {
                pieces.push_back({e.at, before + e.jump, INT64_MAX});
                s.Changes.emplace_back(e.at, e.jump);
            } else {
                last.offFrom = e.at;
                pieces.push_back({e.at + e.outage, e.boot, INT64_MAX});
                s.Changes.emplace_back(e.at + e.outage, e.boot - (before + e.outage));
            }
        }
        const auto pieceAt = [&](int64_t h) {
            int i = 0;
            while (i + 1 < int(pieces.size()) && pieces[i + 1].from <= h)
                ++i;
            return i;
        };

        // What the device sends.
        std::vector<uint32_t> numbers(pieces.size(), 0);
        for (const auto &[h, tx] : crossings) {
            const int piece = pieceAt(h);
            if (h >= pieces[piece].offFrom) {
                ++s.LostWhileOff;
                continue;
            }
            TClockSent p;
            p.Tx = tx;
            p.Crossing = h;
            const int64_t time = pieces[piece].base + (h - pieces[piece].from);
            p.DeviceTime = time - time % options.ResolutionMs;
            p.Arrival = h + uniform(5, MaxDelayMs);
            p.Segment = piece;
            p.Number = ++numbers[piece];
            s.Sent.push_back(p);
        }
        // Out of order: a passing the device sends after the next one, up to
        // 5 s after its crossing (not across a restart: the device was off).
        for (size_t i = 0; i + 1 < s.Sent.size(); ++i) {
            TClockSent &a = s.Sent[i];
            const TClockSent &b = s.Sent[i + 1];
            // Not right before a clock change, whose passings come on time.
            const bool sameAfter = i + 2 >= s.Sent.size() || s.Sent[i + 2].Segment == a.Segment;
            if (a.Segment == b.Segment && sameAfter && b.Crossing - a.Crossing <= OutOfOrderMs - 100 && chance(0.2)) {
                a.Arrival = b.Arrival + uniform(1, 50);
                ++i;
            }
        }
        std::stable_sort(s.Sent.begin(), s.Sent.end(),
                         [](const TClockSent &a, const TClockSent &b) { return a.Arrival < b.Arrival; });

        if (!options.Faults)
            return s;
        // Lone damaged and stale passings: among passings of one clock, with
        // two good passings of that clock before and after.
        // A new clock is confirmed by then: two of its passings came a
        // confirmation gap apart before.
        const auto lone = [&](size_t i) {
            if (i < 2 || i + 2 >= s.Sent.size())
                return false;
            for (size_t j = i - 2; j <= i + 2; ++j) {
                if (s.Sent[j].Kind != TClockSent::Good || s.Sent[j].Segment != s.Sent[i].Segment)
                    return false;
            }
            if (s.Sent[i].Segment > 0) {
                size_t first = i;
                while (first > 0 && s.Sent[first - 1].Segment == s.Sent[i].Segment)
                    --first;
                if (s.Sent[i - 2].Arrival - s.Sent[first].Arrival < TBase_Decoder::ConfirmGapMs)
                    return false;
            }
            return true;
        };
        for (size_t i = 0; i < s.Sent.size(); ++i) {
            if (!lone(i) || !chance(0.04))
                continue;
            TClockSent &p = s.Sent[i];
            const int64_t by = logUniform(20'000, 3'600'000);
            if (p.DeviceTime - by >= 0 && chance(0.6))
                p.DeviceTime -= by;
            else
                p.DeviceTime += logUniform(5'000, 3'600'000);
            p.DeviceTime -= p.DeviceTime % options.ResolutionMs;
            p.Kind = TClockSent::Damaged;
        }
        for (size_t i = 0; i < s.Sent.size(); ++i) {
            if (!lone(i) || !lone(i + 1) || !chance(0.04))
                continue;
            // A passing of the same clock sent once already, 20 s or more
            // before the latest time of the clock.
            int64_t highest = 0;
            for (size_t j = 0; j <= i; ++j) {
                if (s.Sent[j].Segment == s.Sent[i].Segment && s.Sent[j].Kind == TClockSent::Good)
                    highest = std::max(highest, s.Sent[j].DeviceTime);
            }
            std::vector<size_t> earlier;
            for (size_t j = 0; j < i; ++j) {
                if (s.Sent[j].Kind == TClockSent::Good && s.Sent[j].Segment == s.Sent[i].Segment &&
                    s.Sent[j].DeviceTime <= highest - 20'000)
                    earlier.push_back(j);
            }
            if (earlier.empty())
                continue;
            TClockSent stale = s.Sent[earlier[size_t(uniform(0, int64_t(earlier.size()) - 1))]];
            stale.Kind = TClockSent::Stale;
            stale.Arrival = s.Sent[i].Arrival + 1;
            s.Sent.insert(s.Sent.begin() + int64_t(i) + 1, stale);
            i += 3;
        }
        return s;
    }
};

// The passings of clock segments that no passing could confirm: every
// other passing of the segment reached the decoder less than the
// confirmation gap after its first (or the segment had one passing), so
// the decoder cannot tell the new clock from a lone bad time.
inline std::vector<bool> UnconfirmableSegments(const TClockScenario &s) {
    int segments = 1;
    for (const TClockSent &p : s.Sent)
        segments = std::max(segments, p.Segment + 1);
    std::vector<bool> unconfirmable(size_t(segments), false);
    for (int seg = 1; seg < segments; ++seg) {
        int64_t first = -1;
        bool confirmed = false;
        for (const TClockSent &p : s.Sent) {
            if (p.Segment != seg || p.Kind != TClockSent::Good)
                continue;
            if (first < 0)
                first = p.Arrival;
            else if (p.Arrival - first >= TBase_Decoder::ConfirmGapMs)
                confirmed = true;
        }
        unconfirmable[size_t(seg)] = !confirmed;
    }
    return unconfirmable;
}
