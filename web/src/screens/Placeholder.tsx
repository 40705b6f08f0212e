// Stands in for a screen that is not part of the page yet.
export function ScreenPlaceholder({ name }: { name: string }) {
  return <div data-screen={name} class="p-6 text-[var(--muted)]" />;
}
