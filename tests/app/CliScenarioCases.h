/*
 * One row per scenario, read by EveryScenarioEndsAsItShould in CliTest.cpp, which compares the
 * whole standard output, plus its newline, with json as text. So keys must stand in the program's
 * order, and any log under taliska-updater/ is first rewritten to "PATH".
 */
#pragma once
// What `--cli --yes --json --simulate=SCENARIO` ends with for every scenario: the exit code and the JSON
// line, with "PATH" for the log's name (it holds the time). The same on Linux and on Windows.

struct CliScenarioCase {
    const char* scenario;
    // Exit status of the run: 0 when the unit ends updated or up to date, 1 when an update fails,
    // 3 when no unit is found.
    int code;
    // "log" is "PATH" on every failed row and null on the others; "result" holds the unit's write
    // result, -2 in write-fails, and is null where nothing was written.
    const char* json;
};

// inline constexpr gives every file that includes this header one shared array without a second
// definition.
inline constexpr CliScenarioCase kCliScenarioCases[] = {
    {"outdated", 0,
     R"({"state": "updated", "serial": "SN0001", "installed": "0.1.9", "carried": "0.1.9", "result": 1, "port": "1-1", "reason": null, "log": null})"},
    {"current", 0,
     R"({"state": "up-to-date", "serial": "SN0001", "installed": "0.1.9", "carried": "0.1.9", "result": null, "port": "1-1", "reason": null, "log": null})"},
    {"newer", 0,
     R"({"state": "up-to-date", "serial": "SN0001", "installed": "0.1.10", "carried": "0.1.9", "result": null, "port": "1-1", "reason": null, "log": null})"},
    {"boot-fails", 1,
     R"({"state": "failed", "serial": "SN0001", "installed": "0.1.8", "carried": "0.1.9", "result": null, "port": "1-1", "reason": "The unit did not restart in update mode. Power-cycle it (switch it off and on again) and run the updater again.", "log": "PATH"})"},
    {"write-fails", 1,
     R"({"state": "failed", "serial": "SN0001", "installed": "0.1.8", "carried": "0.1.9", "result": -2, "port": "1-1", "reason": "The unit did not take the firmware. The update failed (error -2). Switch the unit off and on, and run the updater again.", "log": "PATH"})"},
    {"no-return", 1,
     R"({"state": "failed", "serial": "SN0001", "installed": null, "carried": "0.1.9", "result": 1, "port": "1-1", "reason": "The unit did not come back after the update, so it could not be verified.", "log": "PATH"})"},
    {"wrong-secondary", 1,
     R"({"state": "failed", "serial": "SN0001", "installed": "0.1.9 / 7", "carried": "0.1.9 / 6", "result": 1, "port": "1-1", "reason": "The update could not be verified: the unit reports 0.1.9 / 7, expected 0.1.9 / 6.", "log": "PATH"})"},
    {"busy", 0,
     R"({"state": "updated", "serial": "SN0001", "installed": "0.1.9", "carried": "0.1.9", "result": 1, "port": "1-1", "reason": null, "log": null})"},
    {"absent", 3,
     R"({"state": "no-device", "serial": null, "installed": null, "carried": "0.1.9", "result": null, "port": null, "reason": "No Taliska+ found. Connect the unit by USB and switch it on.", "log": null})"},
    {"two-units", 0,
     R"({"state": "updated", "serial": "SN0001", "installed": "0.1.9", "carried": "0.1.9", "result": 1, "port": "1-1", "reason": null, "log": null})"},
};
