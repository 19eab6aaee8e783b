// The desktop shell's own dialogs as pages would call them. The host does
// not offer them to pages yet: each call fails with a clear text, which the
// callers show.

/** The folder the user chose (starting in `start`), or null when cancelled. */
export async function pickFolder(_start: string | null): Promise<string | null> {
  throw new Error("Choosing a folder is not available in this build yet. Type the folder's path into the field instead.");
}
