// The screen the frame shows: a record in memory, no router.
export type Route =
  | { name: 'login' }
  | { name: 'list' }
  | { name: 'history' }
  | { name: 'route_slots' }
  | { name: 'create_route_slot' }
  | { name: 'detail'; id: number; from: 'list' | 'history' }
  | { name: 'settings'; from: 'list' };

export type RouteName = Route['name'];

/** Screens shown only while signed in; the others show whenever routed to. */
export const SIGNED_IN_ONLY: ReadonlySet<RouteName> = new Set<RouteName>([
  'list',
  'history',
  'route_slots',
  'create_route_slot',
]);
