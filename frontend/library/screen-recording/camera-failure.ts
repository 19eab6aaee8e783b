// Why the camera preview shows no picture, in words a user can act on. The
// browser engine's own texts ("Invalid constraint", "The I/O read operation
// failed") name nothing a user can change, so each kind of refusal the
// camera request ends with gets a sentence of ours; the engine's text goes
// to the log only.

/** The preview's sentence for a camera request that failed with `error`. */
export function cameraFailureWords(error: unknown): string {
  const name = error instanceof Error || (typeof error === "object" && error !== null && "name" in error) ? String((error as { name?: unknown }).name ?? "") : "";
  switch (name) {
    case "NotAllowedError":
    case "SecurityError":
      return "Camera access was not allowed. Allow the camera for Dozovoza, then turn the camera on again.";
    case "NotFoundError":
    case "OverconstrainedError":
      return "No camera was found. Connect a camera, then turn the camera on again.";
    case "NotReadableError":
    case "AbortError":
      return "The camera could not be started. It may be in use by another app: close that app, then turn the camera on again.";
    default:
      return "The camera could not be started. Turn the camera on again, or choose another camera.";
  }
}
