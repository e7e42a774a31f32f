/*
 * Defines the one shared new-level descriptor, which starts out holding nothing.
 */
#include "session/EditorMapDescriptor.h"

std::optional<LevelDescriptor> EditorNewLevel;
