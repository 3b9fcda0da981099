#pragma once
// The login retry budget: how many automatic retries a login gets, and how many
// are left of them. Used on the user-interface thread only.
namespace network {

class NetworkRetry {
public:
    explicit NetworkRetry(int budget) : m_budget(budget) {}
    virtual ~NetworkRetry() = default;

    int budget() const { return m_budget; }
    int left() const { return m_left; }
    void refill() { m_left = m_budget; }
    // Spends one retry when any is left.
    void spend() {
        if (m_left > 0)
            --m_left;
    }

private:
    int m_budget;
    int m_left = 0;
};

}  // namespace network
