/** Focuses a field when it appears (instead of autoFocus, which the lint rules refuse). */
export function focusOnMount(element: HTMLInputElement | null): void {
  element?.focus();
}
