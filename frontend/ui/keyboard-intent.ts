// Page-wide flag: was the last user input a key press? Tooltips opened by
// focus show only then, so clicking a control never pops its tooltip.

let lastInputWasKey = false;
let installed = false;

export function installKeyboardIntent(doc: Document = document): void {
  if (installed) return;
  installed = true;
  doc.addEventListener("keydown", () => (lastInputWasKey = true), true);
  doc.addEventListener("pointerdown", () => (lastInputWasKey = false), true);
}

export function lastInputWasKeyPress(): boolean {
  return lastInputWasKey;
}
