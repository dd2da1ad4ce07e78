// The program's file formats join the load and save pipelines: each kind's reader (its two
// phases and what the pipeline must do differently for it) and each saved kind's writer.
#pragma once

// Registers every reader and writer of formats/ with the core registry. Called once at
// start-up; calling it again changes nothing.
void RegisterFormats();

// The formats' mutable state back to its start value: no animation frames, no kept Exif
// block, no Exif-thumbnail or database hooks (test fixtures and fuzz runs).
void ResetFormatsState();
