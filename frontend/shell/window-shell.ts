// Window operations that the shell performs for the calling window itself
// (dragging it, moving it). The desktop host does not offer them to pages
// yet: each call fails with a clear text, which the callers log.

export async function startWindowDrag(): Promise<void> {
  throw new Error("Moving this window by dragging is not available in this build yet.");
}

export async function setWindowPosition(_x: number, _y: number): Promise<void> {
  throw new Error("Placing this window is not available in this build yet.");
}
