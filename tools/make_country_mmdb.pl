#!/usr/bin/perl
# Builds the default Country.mmdb: a MaxMind DB country database made from
# the IP ranges of Debian's tor-geoipdb package (IPFire Location data,
# CC BY-SA 4.0) and the English names of data/countries.csv.
#
# Usage: make_country_mmdb.pl [--layout LAYOUT] COUNTRIES_CSV GEOIP GEOIP6 OUTPUT
#
# Every record holds country/iso_code, country/names/en and continent/code.
# The database's description records where the data comes from: the
# export's vendor, its date ("data of YYYY-MM-DD HH:MM:SS UTC", from the
# "Generated:" line of the source files' header, which velmora-cli info
# shows) and its licence.
#
# --layout writes the same ranges in the layout of other country databases,
# to check that Velmora reads them alike: "names" (the default, as above),
# "iso_code" (country/iso_code only) or "country_code" (a top-level
# country_code only).
# Ranges whose code is not a country of the table ("??", "EU", "AP", "ZZ",
# dissolved codes such as "CS" and "AN") get no record, so an address there
# is not found rather than filed under a made-up country. "UK", which ISO
# 3166 reserves for the United Kingdom and some registries still use, is
# read as GB.
#
# The tree is IPv6 with IPv4 at ::/96 and aliased from ::ffff:0:0/96, 6to4
# (2002::/16) and Teredo (2001::/32), like the common country databases.
# The output is written to a temporary file and renamed, so an interrupted
# build never leaves a half-written database behind.
use strict;
use warnings;
use utf8;

use MaxMind::DB::Writer::Tree;
use Socket qw(AF_INET6 inet_pton inet_ntop);

my $usage = "usage: $0 [--layout names|iso_code|country_code] COUNTRIES_CSV GEOIP GEOIP6 OUTPUT\n";
my $layout = 'names';
if ( @ARGV && $ARGV[0] eq '--layout' ) {
    ( undef, $layout ) = splice @ARGV, 0, 2;
    die $usage unless defined $layout && $layout =~ /^(names|iso_code|country_code)$/;
}
die $usage unless @ARGV == 4;
my ( $countries_csv, $geoip, $geoip6, $output ) = @ARGV;

my %code_alias = ( UK => 'GB' );

# One quoted-or-plain CSV line into fields ("" inside quotes is one quote).
sub split_csv_line {
    my ($line) = @_;
    my @fields;
    while ( length $line ) {
        if ( $line =~ s/^"((?:[^"]|"")*)"(?:,|$)// ) {
            ( my $field = $1 ) =~ s/""/"/g;
            push @fields, $field;
        }
        elsif ( $line =~ s/^([^,]*)(?:,|$)// ) {
            push @fields, $1;
        }
    }
    push @fields, q{} if $_[0] =~ /,$/;
    return @fields;
}

sub read_countries {
    my ($path) = @_;
    open my $fh, '<:encoding(UTF-8)', $path or die "cannot open $path: $!\n";
    my $header = <$fh>;
    $header =~ s/\r?\n\z//;
    die "$path: unexpected header '$header'\n"
        unless $header eq 'iso_code,continent_code,name,cctld';
    my %records;
    while ( my $line = <$fh> ) {
        $line =~ s/\r?\n\z//;
        next if $line eq q{};
        my ( $iso, $continent, $name ) = split_csv_line($line);
        die "$path: bad row '$line'\n"
            unless defined $name && $iso =~ /^[A-Z]{2}$/ && $name ne q{};
        $records{$iso} = {
            country => { iso_code => $iso, names => { en => $name } },
            continent => { code => $continent },
        };
    }
    return \%records;
}

my %month_number = (
    Jan => 1, Feb => 2, Mar => 3, Apr => 4,  May => 5,  Jun => 6,
    Jul => 7, Aug => 8, Sep => 9, Oct => 10, Nov => 11, Dec => 12,
);

# The fields of the export's header that the comment lines at the top of a
# tor geoip file repeat ("# Generated: Thu, 25 Jun 2026 04:33:59 GMT",
# "# Vendor: ...", "# License: ..."), the date as "YYYY-MM-DD HH:MM:SS UTC".
sub read_header {
    my ($path) = @_;
    open my $fh, '<', $path or die "cannot open $path: $!\n";
    my %header;
    while ( my $line = <$fh> ) {
        last unless $line =~ /^#/;
        next unless $line =~ /^#\s*(Generated|Vendor|License):\s*(.*?)\s*$/;
        my ( $key, $value ) = ( lc $1, $2 );
        next if exists $header{$key} || $value eq q{};
        if ( $key eq 'generated' ) {
            my ( $day, $month, $year, $time ) = $value
                =~ /^(?:\w{3}, )?(\d{1,2}) (\w{3}) (\d{4}) (\d\d:\d\d:\d\d) (?:GMT|UTC|\+0000)$/
                or next;
            next unless $month_number{$month};
            $value = sprintf '%04d-%02d-%02d %s UTC', $year, $month_number{$month},
                $day, $time;
        }
        $header{$key} = $value;
    }
    return \%header;
}

# Ranges of one tor geoip file as [first, last, code] in file order; IPv4
# files hold integers, IPv6 files addresses.
sub read_ranges {
    my ( $path, $is_v6 ) = @_;
    open my $fh, '<', $path or die "cannot open $path: $!\n";
    my @ranges;
    while ( my $line = <$fh> ) {
        next if $line =~ /^#/ || $line =~ /^\s*$/;
        $line =~ s/\s+\z//;
        my ( $first, $last, $code ) = split /,/, $line;
        die "$path: bad line '$line'\n" unless defined $code;
        if ($is_v6) {
            $first = inet_pton( AF_INET6, $first ) // die "$path: bad address in '$line'\n";
            $last  = inet_pton( AF_INET6, $last )  // die "$path: bad address in '$line'\n";
        }
        push @ranges, [ $first, $last, $code ];
    }
    return \@ranges;
}

# The packed IPv6 address that follows $address (wraps at the top).
sub next_v6 {
    my ($address) = @_;
    my @bytes = unpack 'C16', $address;
    for ( my $i = 15; $i >= 0; $i-- ) {
        if ( $bytes[$i] < 255 ) { $bytes[$i]++; last }
        $bytes[$i] = 0;
    }
    return pack 'C16', @bytes;
}

# Keeps ranges of known countries, renames aliased codes and joins ranges
# that touch and share a country, so the writer sees as few inserts as
# possible.
sub merge_ranges {
    my ( $ranges, $records, $is_v6, $skipped ) = @_;
    my @merged;
    for my $range (@$ranges) {
        my ( $first, $last, $code ) = @$range;
        $code = $code_alias{$code} // $code;
        unless ( $records->{$code} ) {
            $skipped->{ $range->[2] }++;
            next;
        }
        my $previous = $merged[-1];
        my $touches = $previous && $previous->[2] eq $code
            && ( $is_v6 ? next_v6( $previous->[1] ) eq $first
                        : $previous->[1] + 1 == $first );
        if ($touches) {
            $previous->[1] = $last;
        }
        else {
            push @merged, [ $first, $last, $code ];
        }
    }
    return \@merged;
}

sub int_to_v4 {
    my ($n) = @_;
    return join '.', unpack 'C4', pack 'N', $n;
}

# Prefixes that the tree aliases to the IPv4 part: inserting inside them is
# refused by the writer, and lookups there land on the embedded IPv4 address.
my @aliased_v6 = (
    [ inet_pton( AF_INET6, '::ffff:0:0' ), 96 ],
    [ inet_pton( AF_INET6, '2001::' ),     32 ],
    [ inet_pton( AF_INET6, '2002::' ),     16 ],
);

sub in_prefix {
    my ( $address, $prefix, $bits ) = @_;
    my $mask = ( '1' x $bits ) . ( '0' x ( 128 - $bits ) );
    $mask = pack 'B128', $mask;
    return ( $address & $mask ) eq ( $prefix & $mask );
}

sub inside_aliased {
    my ( $first, $last ) = @_;
    for my $alias (@aliased_v6) {
        return 1 if in_prefix( $first, @$alias ) && in_prefix( $last, @$alias );
    }
    return 0;
}

my $records = read_countries($countries_csv);
if ( $layout ne 'names' ) {
    for my $code ( keys %$records ) {
        $records->{$code} = $layout eq 'iso_code'
            ? { country => { iso_code => $code } }
            : { country_code => $code };
    }
}

# Where the data comes from, for the description: the older date when the
# two files differ, so the database never claims fresher data than it has.
my %v4_header = %{ read_header($geoip) };
my %v6_header = %{ read_header($geoip6) };
my @dates = sort grep {defined} $v4_header{generated}, $v6_header{generated};
my $source = q{Velmora country database from Debian's tor-geoipdb};
my $vendor = $v4_header{vendor} // $v6_header{vendor};
$source .= " ($vendor Location Database Export)" if defined $vendor;
$source .= ", data of $dates[0]" if @dates;
my $licence = $v4_header{license} // $v6_header{license};
$source .= ", licence $licence" if defined $licence;

my %types = (
    country   => 'map',
    continent => 'map',
    names        => 'map',
    iso_code     => 'utf8_string',
    country_code => 'utf8_string',
    code         => 'utf8_string',
    en           => 'utf8_string',
);

my $tree = MaxMind::DB::Writer::Tree->new(
    ip_version            => 6,
    record_size           => 24,
    database_type         => 'Velmora-Country',
    languages             => ['en'],
    description           => { en => $source },
    alias_ipv6_to_ipv4    => 1,
    map_key_type_callback => sub { $types{ $_[0] } },
);

my %skipped;
my %count;
my $v4 = merge_ranges( read_ranges( $geoip, 0 ), $records, 0, \%skipped );
for my $range (@$v4) {
    $tree->insert_range( int_to_v4( $range->[0] ), int_to_v4( $range->[1] ),
        $records->{ $range->[2] } );
}
$count{v4} = scalar @$v4;

my $v6 = merge_ranges( read_ranges( $geoip6, 1 ), $records, 1, \%skipped );
for my $range (@$v6) {
    if ( inside_aliased( $range->[0], $range->[1] ) ) {
        $skipped{'aliased IPv6'}++;
        next;
    }
    $tree->insert_range( inet_ntop( AF_INET6, $range->[0] ),
        inet_ntop( AF_INET6, $range->[1] ), $records->{ $range->[2] } );
    $count{v6}++;
}

my $temporary = "$output.tmp";
open my $out, '>:raw', $temporary or die "cannot write $temporary: $!\n";
$tree->write_tree($out);
close $out or die "cannot write $temporary: $!\n";
rename $temporary, $output or die "cannot rename $temporary to $output: $!\n";

my $skipped = join ', ', map {"$_ $skipped{$_}"} sort keys %skipped;
printf "Country.mmdb: %d IPv4 and %d IPv6 ranges written; skipped: %s\n",
    $count{v4}, $count{v6} // 0, $skipped;
print "Country.mmdb: $source\n";
print "Country.mmdb: the source files' headers give no export date\n" unless @dates;
print "Country.mmdb: the IPv4 and IPv6 data are of different dates; the older is recorded\n"
    if @dates == 2 && $dates[0] ne $dates[1];
