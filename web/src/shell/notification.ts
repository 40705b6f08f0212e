// The shell's notification permission calls. Loaded on demand as a module
// of its own (see shell/index.ts).
import { invoke } from '../bridge';

export type PermissionState = 'granted' | 'denied' | 'default' | 'prompt' | 'prompt-with-rationale';

/**
 * Whether the page may show notifications: the web view's own answer once it
 * is decided, otherwise the shell's.
 */
export async function isPermissionGranted(): Promise<boolean> {
  const native = (globalThis as { Notification?: { permission?: string } }).Notification;
  if (native && typeof native.permission === 'string' && native.permission !== 'default') {
    return native.permission === 'granted';
  }
  return invoke<boolean>('plugin:notification|is_permission_granted');
}

/** Asks the shell for the permission; answers the resulting state. */
export function requestPermission(): Promise<PermissionState> {
  return invoke<PermissionState>('plugin:notification|request_permission');
}
