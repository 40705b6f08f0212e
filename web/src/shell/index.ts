// Loaders of the two shell modules. Each is built as a script module of its
// own and fetched the first time it is needed: notifications when the frame
// starts, start at login when the settings screen opens.
export type NotificationModule = typeof import('./notification');
export type AutostartModule = typeof import('./autostart');

export interface ShellModules {
  notification(): Promise<NotificationModule>;
  autostart(): Promise<AutostartModule>;
}

export const shellModules: ShellModules = {
  notification: () => import('./notification'),
  autostart: () => import('./autostart'),
};

/**
 * The start-up notification check: asks whether notifications are allowed
 * and, when not, requests the permission once. Every failure is ignored.
 */
export async function checkNotificationPermission(modules: ShellModules = shellModules): Promise<void> {
  try {
    const notification = await modules.notification();
    if (!(await notification.isPermissionGranted())) {
      await notification.requestPermission();
    }
  } catch {
    // The outcome is not used.
  }
}
