/** A view whose screens are not built yet: names itself and nothing more. */
export function PlaceholderView({ name, transparent = false }: { name: string; transparent?: boolean }) {
  return (
    <main
      data-view={name}
      className={`flex h-screen w-screen items-center justify-center ${transparent ? "bg-transparent" : ""}`}
    >
      <p className="t-body text-[var(--ql-fg-tertiary)]">{name}</p>
    </main>
  );
}
