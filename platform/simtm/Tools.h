#pragma once

#include "SimSystem.h"

#include <QStringList>

/// Exit status of a call with arguments the tool does not take.
inline constexpr int usageStatus = 64;

/// Writes one line to standard output or standard error, UTF-8.
void printLine(const QString &line);
void printError(const QString &line);

/// The simulated tools. Each takes its arguments (without the tool's own name), writes what
/// the real tool would write and returns its exit status.
int runTmutil(const SimSystem &system, const QStringList &arguments);
int runMountApfs(const SimSystem &system, const QStringList &arguments);
int runUmount(const QStringList &arguments);
int runDiskutil(const QStringList &arguments);
