/*
 * The single Settings record, holding each field's declared default at start.
 */
#include "core/settings_record.h"

SettingsRecord Settings;
