import { describe, expect, it } from "vitest";
import { cameraFailureWords } from "./camera-failure";

const refusal = (name: string, message: string) => Object.assign(new Error(message), { name });

describe("the camera preview's failure", () => {
  it.each([
    ["no camera, as WebKitGTK says it", refusal("OverconstrainedError", "Invalid constraint"), /^No camera was found\./],
    ["no camera", refusal("NotFoundError", "Requested device not found"), /^No camera was found\./],
    ["refused", refusal("NotAllowedError", "The request is not allowed by the user agent"), /^Camera access was not allowed\./],
    ["busy", refusal("NotReadableError", "The I/O read operation failed."), /in use by another app/],
    ["anything else", refusal("TypeError", "Type error"), /^The camera could not be started\./],
    ["not an error at all", "boom", /^The camera could not be started\./],
  ])("%s", (_case, error, words) => {
    const text = cameraFailureWords(error);
    expect(text).toMatch(words);
    // The engine's own text never reaches the preview.
    expect(text).not.toContain(error instanceof Error ? error.message : String(error));
  });
});
