export async function isPermissionGranted() { return true; }
