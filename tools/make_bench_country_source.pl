#!/usr/bin/perl
# Writes the JSON source of a synthetic country database of realistic size
# for benchmarks (tools/write_mmdb.pl turns it into a MaxMind DB file).
#
# Usage: make_bench_country_source.pl COUNTRIES.csv OUTPUT.json ADDRESSES.txt
#                                     [IPV6_NETWORKS]
#
# COUNTRIES.csv has the columns iso_code,continent_code,name,cctld (the
# project's data/countries.csv). The IPv4 space 1.0.0.0-223.255.255.255 is
# covered front to back by aligned networks of /14 to /24, most of them
# small as in real allocations, about one in twelve left out; IPV6_NETWORKS
# (default 10000) networks of /32 to /48 follow from 2400::. Every network
# gets a country record shaped like a common country database's (continent,
# country and registered country, names in several languages). A fixed
# seed makes the output the same on every run.
#
# ADDRESSES.txt receives sample addresses to look up, one per line: each
# inside a network picked at random, four IPv4 for every IPv6 one, so that
# small networks (deep in the search tree) are looked up as often as large
# ones.

use strict;
use warnings;

use JSON::PP ();

@ARGV == 3 || @ARGV == 4
    or die "usage: make_bench_country_source.pl COUNTRIES.csv OUTPUT.json ADDRESSES.txt [IPV6_NETWORKS]\n";
my ( $csv_path, $output_path, $addresses_path, $ipv6_count ) = @ARGV;
$ipv6_count //= 10000;

# A small linear congruential generator: the same sequence everywhere,
# whatever Perl's own rand() is built on.
my $state = 20240601;
sub NextRandom {
    my ($limit) = @_;
    $state = ( $state * 1103515245 + 12345 ) % 2147483648;
    return int( $state / 2147483648 * $limit );
}

sub SplitCsvLine {
    my ($line) = @_;
    my @fields;
    while ( $line =~ /\G(?:"((?:[^"]|"")*)"|([^,]*))(?:,|$)/g ) {
        push @fields, defined $1 ? ( $1 =~ s/""/"/gr ) : $2;
        last if pos($line) >= length $line;
    }
    return @fields;
}

my @countries;
{
    open my $in, '<:encoding(UTF-8)', $csv_path or die "cannot read $csv_path: $!\n";
    my $header = <$in>;
    while ( my $line = <$in> ) {
        $line =~ s/\r?\n\z//;
        next if $line eq '';
        my ( $iso, $continent, $name ) = SplitCsvLine($line);
        push @countries, { iso => $iso, continent => $continent, name => $name };
    }
}
@countries or die "$csv_path holds no countries\n";

my %records;
my $geoname_id = 1000000;
for my $c (@countries) {
    my %names = map { $_ => $c->{name} } qw(de en es fr ja pt-BR ru zh-CN);
    my $country = {
        geoname_id => $geoname_id++,
        iso_code   => $c->{iso},
        names      => \%names,
    };
    $records{ $c->{iso} } = {
        continent => {
            code       => $c->{continent},
            geoname_id => 6255140 + length $c->{continent},
            names      => { en => $c->{continent} },
        },
        country            => $country,
        registered_country => $country,
    };
}

# Real allocations are mostly small: half are /24, few are larger than /16.
my @prefixes = ( (24) x 10, 23, 23, 22, 22, 22, 21, 20, 20, 19, 18, 17, 16, 16, 15, 14 );

my @networks;
my @ipv4_networks;    # [first address as a number, size]
my @ipv6_units;       # first /48 unit of each IPv6 network
my $cursor = 1 << 24;        # 1.0.0.0
my $end    = 224 << 24;      # 224.0.0.0, where multicast begins
while ( $cursor < $end ) {
    my $prefix = $prefixes[ NextRandom( scalar @prefixes ) ];
    my $size   = 1 << ( 32 - $prefix );
    # A network starts on a multiple of its own size; what lies before it
    # stays unknown, as between real allocations.
    $cursor += $size - $cursor % $size if $cursor % $size;
    last if $cursor + $size > $end;
    if ( NextRandom(12) != 0 ) {
        my $address = join '.', map { ( $cursor >> $_ ) & 255 } 24, 16, 8, 0;
        push @networks,
            { network => "$address/$prefix", record => $countries[ NextRandom( scalar @countries ) ]{iso} };
        push @ipv4_networks, [ $cursor, $size ];
    }
    $cursor += $size;
}

sub Ipv6Unit {
    my ($unit) = @_;
    return sprintf '%x:%x:%x', 0x2400 + ( $unit >> 32 ), ( $unit >> 16 ) & 0xffff, $unit & 0xffff;
}

# IPv6: /32 to /48 networks laid out from 2400::, counted in /48 units.
my $unit = 0;
for ( 1 .. $ipv6_count ) {
    my $prefix = 32 + 4 * NextRandom(5);    # 32, 36, 40, 44 or 48
    my $units  = 1 << ( 48 - $prefix );
    $unit += $units - $unit % $units if $unit % $units;
    my $address = sprintf '%s::', Ipv6Unit($unit);
    push @networks,
        { network => "$address/$prefix", record => $countries[ NextRandom( scalar @countries ) ]{iso} };
    push @ipv6_units, $unit;
    $unit += $units;
}

my $source = {
    database_type => 'Velmora-Bench-Country',
    ip_version    => 6,
    record_size   => 28,
    languages     => [qw(de en es fr ja pt-BR ru zh-CN)],
    description   => { en => 'Synthetic country database for Velmora benchmarks' },
    types         => { geoname_id => 'uint32' },
    records       => \%records,
    networks      => \@networks,
};

open my $out, '>:raw', "$output_path.tmp$$" or die "cannot write $output_path: $!\n";
print {$out} JSON::PP->new->utf8->canonical->encode($source);
close $out or die "cannot write $output_path: $!\n";
rename "$output_path.tmp$$", $output_path or die "cannot rename to $output_path: $!\n";
open my $list, '>', "$addresses_path.tmp$$" or die "cannot write $addresses_path: $!\n";
for my $i ( 1 .. 8192 ) {
    if ( $i % 5 == 0 && @ipv6_units ) {
        my $unit = $ipv6_units[ NextRandom( scalar @ipv6_units ) ];
        printf {$list} "%s:%x::%x\n", Ipv6Unit($unit), NextRandom(65536), NextRandom(65536);
    }
    else {
        my ( $first, $size ) = @{ $ipv4_networks[ NextRandom( scalar @ipv4_networks ) ] };
        my $address = $first + NextRandom($size);
        print {$list} join( '.', map { ( $address >> $_ ) & 255 } 24, 16, 8, 0 ), "\n";
    }
}
close $list or die "cannot write $addresses_path: $!\n";
rename "$addresses_path.tmp$$", $addresses_path or die "cannot rename to $addresses_path: $!\n";

printf STDERR "%d networks (%d IPv4, %d IPv6)\n", scalar @networks, @networks - $ipv6_count, $ipv6_count;
