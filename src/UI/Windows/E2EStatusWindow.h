#pragma once

#include <QString>

#include <memory>

class QLabel;
class QWidget;

namespace murmelo {

// Carries the end-to-end self-test's statuses out of the process: a label that
// accessibility tools find by its name "e2e_status" (its description holds the latest
// status), a file with the latest status and a file with every status in order, both
// named by the environment. Main thread only.
class E2EStatusWindow {
public:
    static constexpr char statusFileVariable[] = "MURMELO_E2E_STATUS_FILE";
    static constexpr char statusHistoryFileVariable[] = "MURMELO_E2E_STATUS_HISTORY_FILE";

    E2EStatusWindow();
    ~E2EStatusWindow();
    E2EStatusWindow(const E2EStatusWindow &) = delete;
    E2EStatusWindow &operator=(const E2EStatusWindow &) = delete;

    // Created on first use and kept for the life of the process.
    static E2EStatusWindow &shared();

    void setStatus(const QString &status);
    // Builds the off-screen window once; later calls change nothing.
    void showIfNeeded();

    QLabel *statusField() const;
    QWidget *window() const;

    // The trimmed variable's value; empty when it is unset or only whitespace.
    static QString statusFilePath();
    static QString statusHistoryFilePath();

private:
    void writeStatusFiles(const QString &status);

    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<QLabel> m_statusField;
};

} // namespace murmelo
