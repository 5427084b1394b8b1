#include "platform/EventBus.h"
#include "core/Flow.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Heard {
    std::string who;
    int32_t sender;
    uint8_t kind;
    int32_t object;
    bool operator==(const Heard &) const = default;
};

// A listener that writes what it hears into a shared journal and can run an
// action while it is being told.
class Listener : public TFlow_EventHandle {
public:
    Listener(TCore_EventHandle *bus, std::string name, std::vector<Heard> &journal)
        : TFlow_EventHandle(bus), m_name(std::move(name)), m_journal(journal) {}

    void OnBusEvent(int32_t sender, uint8_t kind, int32_t object) override {
        m_journal.push_back({m_name, sender, kind, object});
        // A copy: the action may free this listener.
        if (const auto act = action)
            act();
    }

    std::function<void()> action;

private:
    std::string m_name;
    std::vector<Heard> &m_journal;
};

class EventBusTest : public ::testing::Test {
protected:
    TCore_EventHandle bus;
    std::vector<Heard> journal;
};

TEST_F(EventBusTest, BroadcastReachesEveryListenerInRegistrationOrderSenderIncluded)
{
    bus.Broadcast(5, 4, 17); // nobody listens yet: nothing happens
    EXPECT_TRUE(journal.empty());

    // The participant dialog (5) publishes; both heat classifications and the
    // participant dialog itself hear it, in the order they registered.
    Listener qualy(&bus, "qualy", journal);
    Listener participants(&bus, "participants", journal);
    Listener finals(&bus, "finals", journal);
    EXPECT_EQ(bus.Count(), 3);

    bus.Broadcast(5, 4, 17);
    bus.Broadcast(78, 9, -1);
    const std::vector<Heard> expected = {
        {"qualy", 5, 4, 17},   {"participants", 5, 4, 17}, {"finals", 5, 4, 17},
        {"qualy", 78, 9, -1},  {"participants", 78, 9, -1}, {"finals", 78, 9, -1},
    };
    EXPECT_EQ(journal, expected);
}

TEST_F(EventBusTest, ListenerRegistersForItsLifetimeAndUnregisterRemovesTheLastRegistration)
{
    {
        Listener a(&bus, "a", journal);
        Listener b(&bus, "b", journal);
        bus.Register(&a); // a second registration: a hears every message twice
        bus.Broadcast(1, 0, 0);
        EXPECT_EQ(journal.size(), 3u);

        // Only the last registration goes: the order is a, b again.
        bus.Unregister(&a);
        journal.clear();
        bus.Broadcast(1, 0, 0);
        ASSERT_EQ(journal.size(), 2u);
        EXPECT_EQ(journal[0].who, "a");
        EXPECT_EQ(journal[1].who, "b");

        Listener stranger(nullptr, "stranger", journal); // never registered
        bus.Unregister(&stranger);
        bus.Unregister(nullptr);
        EXPECT_EQ(bus.Count(), 2);
    }
    // Both unregistered in their destructors; the bus is empty again.
    EXPECT_EQ(bus.Count(), 0);
    journal.clear();
    bus.Broadcast(1, 0, 0);
    EXPECT_TRUE(journal.empty());
}

TEST_F(EventBusTest, ExceptionOfAListenerReachesThePublisherAndStopsTheBroadcast)
{
    Listener first(&bus, "first", journal);
    Listener thrower(&bus, "thrower", journal);
    Listener last(&bus, "last", journal);
    thrower.action = [] { throw std::runtime_error("listener failed"); };

    EXPECT_THROW(bus.Broadcast(14, 3, 2), std::runtime_error);
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[1].who, "thrower");

    // The bus is not left half-way: later messages and unregistrations work.
    thrower.action = nullptr;
    journal.clear();
    bus.Broadcast(14, 3, 2);
    EXPECT_EQ(journal.size(), 3u);
}

// A dialog that closes another open dialog (or itself) in reaction to a
// message: the freed listener must not be called by the running broadcast.
TEST_F(EventBusTest, ListenersFreedOrAddedDuringABroadcastAreHandledSafely)
{
    auto closer = std::make_unique<Listener>(&bus, "closer", journal);
    auto victim = std::make_unique<Listener>(&bus, "victim", journal);
    auto self = std::make_unique<Listener>(&bus, "self", journal);
    Listener tail(&bus, "tail", journal);
    std::unique_ptr<Listener> latecomer;

    closer->action = [&] {
        victim.reset();
        if (!latecomer)
            latecomer = std::make_unique<Listener>(&bus, "latecomer", journal);
    };
    self->action = [&] { self.reset(); };

    bus.Broadcast(7, 6, 0);
    std::vector<std::string> who;
    for (const Heard &h : journal)
        who.push_back(h.who);
    // The victim is skipped, the newcomer waits for the next message.
    EXPECT_EQ(who, (std::vector<std::string>{"closer", "self", "tail"}));
    EXPECT_EQ(bus.Count(), 3);

    journal.clear();
    bus.Broadcast(80, 7, 0);
    who.clear();
    for (const Heard &h : journal)
        who.push_back(h.who);
    EXPECT_EQ(who, (std::vector<std::string>{"closer", "tail", "latecomer"}));

    closer.reset();
    latecomer.reset();
    EXPECT_EQ(bus.Count(), 1);
}

// ---- Observers --------------------------------------------------------------

class ObserverTest : public ::testing::Test {
protected:
    TObservable subject;
    std::vector<std::string> calls;

    TObserver::Callback Record(const std::string &name) {
        return [this, name](TObservable &s) {
            EXPECT_EQ(&s, &subject);
            calls.push_back(name);
        };
    }
    void TearDown() override {
        // Every test leaves its observers detached, as the subject demands.
        EXPECT_EQ(subject.ObserverCount(), 0);
    }
};

TEST_F(ObserverTest, NotifyCallsEnabledObserversWithCallbackInOrderWhileTheSubjectIsEnabled)
{
    TObserver a(Record("a")), b(Record("b")), silent, c(Record("c"));
    for (TObserver *o : {&a, &b, &silent, &c})
        subject.Attach(o);

    subject.Notify();
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c"}));

    calls.clear();
    b.SetEnabled(false);
    subject.Notify();
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "c"}));

    calls.clear();
    subject.SetEnabled(false);
    subject.Notify();
    EXPECT_TRUE(calls.empty());

    for (TObserver *o : {&a, &b, &silent, &c})
        subject.Detach(o);
}

TEST_F(ObserverTest, DetachRemovesTheFirstAttachmentAndIgnoresStrangers)
{
    TObserver a(Record("a")), b(Record("b")), stranger(Record("x"));
    subject.Attach(&a);
    subject.Attach(&b);
    subject.Attach(&a);
    subject.Detach(&stranger);
    subject.Detach(&a);
    subject.Notify();
    EXPECT_EQ(calls, (std::vector<std::string>{"b", "a"}));
    subject.Detach(&b);
    subject.Detach(&a);
}

TEST_F(ObserverTest, ObserverDetachedAndFreedDuringNotifyIsNotCalled)
{
    auto later = std::make_unique<TObserver>(Record("later"));
    TObserver first([&](TObservable &s) {
        calls.push_back("first");
        s.Detach(later.get());
        later.reset();
    });
    subject.Attach(&first);
    subject.Attach(later.get());
    subject.Notify();
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
    subject.Detach(&first);
}

#ifndef QT_NO_DEBUG
// Debug builds check that no observer outlives its registration.
TEST(ObserverDeathTest, SubjectDestroyedWithObserversAttachedFailsItsCheck)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            TObserver observer;
            auto subject = std::make_unique<TObservable>();
            subject->Attach(&observer);
            subject.reset();
        },
        "Not all observers deregistered");
}
#endif

} // namespace
