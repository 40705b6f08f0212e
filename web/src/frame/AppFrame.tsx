// The top of the page: sign-in state, the current screen, the refresh
// counter, the toast, and the core's events.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { backend } from '../backend';
import { listen, type BridgeEvent, type UnlistenFn } from '../bridge';
import { Toast, useToast } from '../components/Toast';
import { useI18n } from '../i18n';
import { createSerialQueue } from '../lib/queue';
import { LoginView } from '../screens/LoginView';
import { checkNotificationPermission, shellModules, type ShellModules } from '../shell';
import type { AuthState, NewRequestPayload, OfferAcceptedPayload } from '../types';
import { SIGNED_IN_ONLY, type Route } from './routes';
import { defaultScreens, type ScreenSet } from './screens';

export interface AppFrameProps {
  shell?: ShellModules;
  /** Replaces some of the screens (tests). */
  screens?: Partial<ScreenSet>;
}

const SIGNED_OUT: AuthState = { logged_in: false };

type Handler = (event: BridgeEvent<unknown>) => void;

export function AppFrame({ shell = shellModules, screens }: AppFrameProps) {
  const { t } = useI18n();
  const [auth, setAuth] = useState<AuthState | undefined>(undefined);
  const [route, setRoute] = useState<Route>({ name: 'login' });
  const [refresh, setRefresh] = useState(0);
  const [toast, showToast] = useToast();
  // Tray toggles run one after another, so that each one reads the state the
  // previous one left behind.
  const trayToggles = useRef(createSerialQueue()).current;

  const bump = useCallback(() => setRefresh((n) => n + 1), []);

  const refreshAuth = useCallback(async () => {
    try {
      const state = (await backend.authState()) ?? SIGNED_OUT;
      setAuth(state);
      if (state.logged_in) setRoute((r) => (r.name === 'login' ? { name: 'list' } : r));
      else setRoute({ name: 'login' });
    } catch {
      setAuth(SIGNED_OUT);
    }
  }, []);

  const logout = useCallback(() => {
    backend.logout().then(refreshAuth, () => undefined);
  }, [refreshAuth]);

  useEffect(() => {
    void checkNotificationPermission(shell);
    void refreshAuth();
  }, [shell, refreshAuth]);

  useEffect(() => {
    let cancelled = false;
    const registered: UnlistenFn[] = [];
    const table: Array<[string, Handler]> = [
      [
        'auth:changed',
        (e) => {
          const state = (e.payload as AuthState | null) ?? SIGNED_OUT;
          setAuth(state);
          setRoute(state.logged_in ? { name: 'list' } : { name: 'login' });
        },
      ],
      [
        'request:new',
        () => {
          bump();
          showToast(t('toast.newRequest'));
        },
      ],
      [
        'notify:open_request',
        (e) => setRoute({ name: 'detail', id: (e.payload as NewRequestPayload).id, from: 'list' }),
      ],
      ['tray:open_settings', () => setRoute({ name: 'settings', from: 'list' })],
      ['tray:logout', () => logout()],
      [
        'tray:toggle_online',
        () => {
          trayToggles
            .run(async () => {
              const online = await backend.onlineGet();
              await backend.onlineSet(!online);
            })
            .then(bump, () => undefined);
        },
      ],
      [
        'offer:accepted',
        (e) => {
          bump();
          const orderId = (e.payload as OfferAcceptedPayload | null)?.order_id;
          if (orderId) showToast(t('toast.offerAcceptedId', { id: orderId }));
          else showToast(t('toast.offerAccepted'));
        },
      ],
      ['app:error', (e) => showToast(typeof e.payload === 'string' ? e.payload : '')],
    ];
    (async () => {
      for (const [event, handler] of table) {
        if (cancelled) return;
        try {
          const unlisten = await listen(event, handler);
          // A registration that completes after this set was removed is
          // undone at once: never two listeners for one event.
          if (cancelled) void unlisten().catch(() => undefined);
          else registered.push(unlisten);
        } catch {
          // The shell refused the listener; the other events still register.
        }
      }
    })();
    return () => {
      cancelled = true;
      for (const unlisten of registered.splice(0)) void unlisten().catch(() => undefined);
    };
  }, [t, bump, showToast, logout, trayToggles]);

  if (auth === undefined) {
    return <div class="flex h-full items-center justify-center text-[var(--muted)]">{t('app.starting')}</div>;
  }

  const signedIn = auth.logged_in === true;
  const S: ScreenSet = { ...defaultScreens, ...screens };
  const toList = () => setRoute({ name: 'list' });
  const openDetail = (from: 'list' | 'history') => (id: number) => setRoute({ name: 'detail', id, from });
  let screen = null;
  if (route.name === 'login') {
    screen = <LoginView onLoggedIn={() => void refreshAuth()} />;
  } else if (SIGNED_IN_ONLY.has(route.name) && !signedIn) {
    screen = null;
  } else {
    switch (route.name) {
      case 'list':
        screen = (
          <S.list
            auth={auth}
            refreshToken={refresh}
            onOpen={openDetail('list')}
            onHistory={() => setRoute({ name: 'history' })}
            onRouteSlots={() => setRoute({ name: 'route_slots' })}
            onSettings={() => setRoute({ name: 'settings', from: 'list' })}
            onLogout={logout}
            onToast={showToast}
          />
        );
        break;
      case 'history':
        screen = <S.history refreshToken={refresh} onBack={toList} onOpen={openDetail('history')} onToast={showToast} />;
        break;
      case 'route_slots':
        screen = (
          <S.route_slots
            refreshToken={refresh}
            onBack={toList}
            onCreate={() => setRoute({ name: 'create_route_slot' })}
            onToast={showToast}
          />
        );
        break;
      case 'create_route_slot':
        screen = (
          <S.create_route_slot
            onBack={() => setRoute({ name: 'route_slots' })}
            onCreated={() => {
              bump();
              setRoute({ name: 'route_slots' });
            }}
            onToast={showToast}
          />
        );
        break;
      case 'detail': {
        const from = route.from;
        screen = (
          <S.detail
            key={route.id}
            id={route.id}
            readOnly={from === 'history'}
            auth={auth}
            onBack={() => setRoute(from === 'history' ? { name: 'history' } : { name: 'list' })}
            onSubmitted={() => {
              showToast(t('toast.offerSent'));
              bump();
              toList();
            }}
          />
        );
        break;
      }
      case 'settings':
        screen = (
          <S.settings
            auth={auth}
            onBack={() => setRoute(signedIn ? { name: 'list' } : { name: 'login' })}
            onSaved={bump}
            onToast={showToast}
          />
        );
        break;
    }
  }

  return (
    <div class="relative h-full" data-refresh={refresh}>
      {screen}
      <Toast text={toast} />
    </div>
  );
}
