// Where the product page points. The maker's site sits under the reserved
// ".example" name until the project has a site of its own.
import { makerName, makerSite } from '../frame/maker';

export { makerName, makerSite };
export const makerTagline = 'Small, careful tools for everyday writing';
export const sourceRepository = `${makerSite}/source/veldrane`;
export const socialLink = { label: '@tarnwicklab', href: 'https://social.example/@tarnwicklab' };
// The Debian package that the Linux build step places in the web export.
export const linuxPackage = '/downloads/veldrane_0.1.0_amd64.deb';
export const makerPages = [
  { label: 'FAQs', href: `${makerSite}/faq` },
  { label: 'CONTACT', href: `${makerSite}/contact` },
  { label: 'PRIVACY', href: `${makerSite}/privacy` },
  { label: 'LEGAL', href: `${makerSite}/legal` },
];
