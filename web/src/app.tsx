// Placeholder page shown until the frame and its screens are in place: the
// frame's start-up text only.
import { useEffect } from 'preact/hooks';
import { checkNotificationPermission, type ShellModules } from './shell';

export interface AppProps {
  shell: ShellModules;
}

export function App({ shell }: AppProps) {
  useEffect(() => {
    void checkNotificationPermission(shell);
  }, [shell]);
  return (
    <div class="flex h-screen items-center justify-center text-[var(--muted)]" data-version={__APP_VERSION__}>
      Uruchamianie…
    </div>
  );
}
