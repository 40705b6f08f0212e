/** The store page of the provider's mobile app: encoded in the QR code and opened by two buttons. */
export const MOBILE_APP_URL = 'https://play.google.com/store/apps/details?id=pl.morvalisto.provider';
