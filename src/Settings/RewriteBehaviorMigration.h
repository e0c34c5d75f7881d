#pragma once

#include "Platform/UserDefaults.h"
#include "Settings/RewriteBackendSelection.h"
#include "Settings/RewriteBehaviorMigrationEnvelope.h"
#include "Settings/SettingsValueTypes.h"

namespace murmelo {

struct SettingsState;

// The staged conversion of the older rewrite settings (one global switch, a global
// template and rules without an explicit behaviour) into the default behaviour and
// explicit rule behaviours. The result is staged as one record, copied to the target
// keys, the legacy switch closed, the migration marked complete and the record removed;
// a load that finds the record finishes the copy from it.
//
// A staging record that cannot be used (undecodable, or of another schema version) is
// kept under its backup key and reported, and the conversion is done again from the
// stored rules and legacy keys, so the user's rules survive.
class RewriteBehaviorMigration {
public:
    // The legacy inputs, as the load read them.
    struct Inputs {
        bool legacyProcessingEnabled = false;
        RewriteBackendSelection backend = RewriteBackendSelection::localMLX;
        OptionalUuid globalTemplateID;
        LLMTemplateDefinitions userTemplates;
    };

    static constexpr qint64 supportedSchemaVersion = 1;

    explicit RewriteBehaviorMigration(SettingsState &state);

    // Runs the migration where it stands and gives the behaviour and rules to load.
    RewriteBehaviorMigrationEnvelope run(const Inputs &inputs);

    static QString rebuiltNotice();

private:
    RewriteBehaviorMigrationEnvelope converted(const Inputs &inputs);
    RewriteBehaviorMigrationEnvelope completed();
    void keepDamagedStaging(const UserDefaults::Value &stored, const QString &reason);
    RewriteBehaviorMigrationEnvelope written(const RewriteBehaviorMigrationEnvelope &envelope);

    SettingsState &m_state;
};

} // namespace murmelo
