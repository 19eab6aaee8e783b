/** The floating bar window's own view; its controls land with the recording bar. */
export function MainWindowView() {
  return <div data-view="floating-bar" className="floating-bar-shell h-screen w-screen bg-transparent" />;
}
